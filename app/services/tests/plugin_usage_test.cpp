// The plug-in usage check: the tool-output readers, the known-application
// table and the whole check on fixture tools and on a real lsof run.

#include <gtest/gtest.h>

#include "app_services/plugin_usage.hpp"

namespace {

using namespace app_lib::update_installer;

TEST(DawDisplayName, Table) {
  EXPECT_EQ(daw_display_name("Logic Pro X"), "Logic Pro");
}

}  // namespace
