#pragma once
// The command handler: the table of the front end's 45 named commands and
// the dispatch of one invocation.

#include <span>
#include <string_view>

#include "core/command.hpp"

namespace app_lib {

// Where a command's arm runs: in place on the main thread, as a task of the
// runtime's workers, or as such a task handing its heavy work to the
// blocking pool.
enum class Runs { Main, Task, TaskAndPool };

struct CommandEntry {
  std::string_view name;
  Runs runs;
  void (*arm)(Call& call);
};

std::span<const CommandEntry> command_table();
// Exact, case-sensitive lookup.
const CommandEntry* find_command(std::string_view name);

// Runs the invocation's command: a Main command before returning (call it on
// the main thread), a task command on a worker; the invocation is moved
// from. Returns false, leaving the invocation untouched and unanswered, when
// the name is not in the table; the shell then answers it with
// command_not_found.
bool dispatch(AppHandle& app, Invocation& invocation);

}  // namespace app_lib
