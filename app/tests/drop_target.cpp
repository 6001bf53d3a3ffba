// A small window that accepts file drops, for the drag-out end-to-end test:
//   tessiro-drop-target X Y
// prints "ready" once shown, then one line per dropped URI, and ends a second
// after the first drop or after a minute.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

namespace {

void on_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time,
                 gpointer) {
  gchar** uris = gtk_selection_data_get_uris(data);
  for (gchar** u = uris; u != nullptr && *u != nullptr; ++u) std::printf("%s\n", *u);
  std::fflush(stdout);
  g_strfreev(uris);
  gtk_drag_finish(context, TRUE, FALSE, time);
  // Ends a little later, so that the source hears that the drop is done.
  g_timeout_add(1000, [](gpointer) -> gboolean {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
}

gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer) {
  std::printf("ready\n");
  std::fflush(stdout);
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 3) return 2;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drop target");
  gtk_window_set_default_size(GTK_WINDOW(window), 300, 300);
  gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));
  gtk_drag_dest_set(window, GTK_DEST_DEFAULT_ALL, nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_dest_add_uri_targets(window);
  g_signal_connect(window, "drag-data-received", G_CALLBACK(on_received), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_timeout_add_seconds(60, [](gpointer) -> gboolean {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
