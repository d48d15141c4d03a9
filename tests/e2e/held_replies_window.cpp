// A window whose page calls the program's channel round after round, as the page calls it while
// the user works: a few quick calls, one call whose answer waits on the user (a chooser, a message
// box) longer than WebKit keeps the script context the call arrived in, many quick calls, then a
// pause as long. Ends with 0 after the rounds it is given when every answer reached the page,
// with 1 when one did not; a fault in the channel ends it with a signal.
//   held_replies_window ROUNDS
#include "platform/gtk/page_scripts.h"
#include "platform/gtk/script_channel.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using qk::platform::gtk::PageReply;

// WebKit lets go of the script context of the page's messages when it has been idle for ten
// seconds; a user in a chooser easily takes longer.
constexpr guint kUserThinksMs = 12000;

constexpr const char* kPage = R"html(<!DOCTYPE html><html><body><h1 id="shown">页面</h1><script>
  const channel = { postMessage: (text) => window.__QK_CHANNELS__.post('probe', text) };
  function many(count) {
    const calls = [];
    for (let i = 0; i < count; i++)
      calls.push(channel.postMessage(JSON.stringify({ cmd: 'quick' + i, args: { list: [1, 2, 3], text: 'text' + i } })));
    return Promise.all(calls);
  }
  let round = 0;
  async function next() {
    round++;
    document.getElementById('shown').textContent = 'round ' + round;
    await many(20);
    const answer = JSON.parse(await channel.postMessage('ask the user')).ok;
    await many(200);
    await channel.postMessage('round ' + round + ' ' + answer);
    setTimeout(next, PAUSE);
  }
  next().catch((e) => channel.postMessage('round ' + round + ' failed: ' + e));
</script></body></html>)html";

struct Rounds {
  int wanted = 0;
  int ended = 0;
};

// Every call is answered alike, the one that waited too: the same small answer, made again and
// again, is what the window's script contexts come to share.
gboolean answer(gpointer data) {
  auto* reply = static_cast<std::unique_ptr<PageReply>*>(data);
  (*reply)->resolve_json("1");
  delete reply;
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  Rounds rounds;
  rounds.wanted = argc > 1 ? std::atoi(argv[1]) : 1;
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  qk::platform::gtk::PageScripts scripts;
  qk::platform::gtk::ScriptChannel channel(content, scripts, "probe", [&rounds](std::string message, std::unique_ptr<PageReply> reply) {
    auto* held = new std::unique_ptr<PageReply>(std::move(reply));
    if (message == "ask the user") {
      g_timeout_add(kUserThinksMs, &answer, held);
      return;
    }
    if (message.rfind("round ", 0) == 0) {
      ++rounds.ended;
      if (message != "round " + std::to_string(rounds.ended) + " 1") {
        std::fprintf(stderr, "the page saw: %s\n", message.c_str());
        std::exit(1);
      }
      std::fprintf(stderr, "%s\n", message.c_str());
      if (rounds.ended == rounds.wanted) gtk_main_quit();
    }
    g_idle_add(&answer, held);  // answered when the window has nothing else to do, as a worker answers
  });
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  scripts.attach(view);
  std::string page = kPage;
  page.replace(page.find("PAUSE"), 5, std::to_string(kUserThinksMs + 1000));
  webkit_web_view_load_html(view, page.c_str(), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  std::fflush(nullptr);
  std::quick_exit(rounds.ended == rounds.wanted ? 0 : 1);
}
