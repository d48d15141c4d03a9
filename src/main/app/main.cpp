/*
 * Starts the desktop program: builds the runtime, the window shell and the storage and credential
 * objects, ties them together in one context, and runs the shell until its window closes. One
 * callback passes the page's calls to the dispatcher, the other runs the set-up.
 */
#include "main/app/page_calls.h"
#include "main/app/setup_app.h"
#include "main/app/shell_settings.h"
#include "main/app_info.h"
#include "main/command_context.h"
#include "platform/gtk/console.h"
#include "platform/gtk/content_policy.h"
#include "platform/gtk/dev_switch.h"
#include "platform/gtk/shell.h"
#include "platform/secret/secret_service_store.h"
#include "platform/storage/xdg_app_handle.h"
#include "runtime/runtime.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
  // The program name is skipped only when there is one: with argc 0, argv + 1 would lie past the
  // end of the range.
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const bool dev = qk::platform::gtk::has_dev_switch(arguments);
  if (!dev) qk::platform::gtk::release_console();

  qk::runtime::Runtime runtime;
  qk::platform::gtk::Shell shell(
      {.application_id = qk::kAppIdentifier,
       .title = qk::kProductName,
       .version = qk::kAppVersion,
       .content_policy = qk::platform::gtk::content_security_policy(qk::app::kAccountHost),
       .developer_tools = dev},
      runtime);
  qk::platform::XdgAppHandle app_handle(qk::kAppIdentifier);
  qk::platform::SecretServiceStore credential_store;
  qk::CommandContext context{runtime, shell.events(), shell.dialogs(), &app_handle, &credential_store};

  const int code = shell.run(
      [&context](std::string command, nlohmann::json args, std::unique_ptr<qk::platform::gtk::PageReply> reply) {
        qk::app::route_page_call(context, std::move(command), std::move(args), std::move(reply));
      },
      [&context](qk::platform::gtk::Shell& app) { qk::app::setup_app(app, context); });

  // The window is closed. Tasks still running (start-up, server, commands) are not waited for.
  std::fflush(nullptr);
  // _Exit runs no destructors, so `context` and `runtime` stay alive for the tasks still using
  // them; it need not flush streams either, hence the fflush before it.
  std::_Exit(code);
}
