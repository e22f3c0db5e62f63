// sgtreview: the sysop's review of held uploads, on a local web page (serve)
// or in the terminal (list, show, retest, release, delete), over the same
// actions with the same words and exit statuses.
#include <cstdio>
#include <string>
#include <vector>

#include "common/usage.h"
#include "common/version.h"
#include "platform/dos_files.h"
#include "platform/host_files.h"
#include "platform/machine.h"
#include "sgtreview/board.h"
#include "sgtreview/host_http.h"
#include "sgtreview/host_review.h"
#include "sgtreview/web.h"

namespace {

constexpr const char* Usage =
    "Usage: sgtreview serve SGT.CFG [--listen 127.0.0.1:PORT | --socket PATH]\n"
    "       sgtreview list SGT.CFG\n"
    "       sgtreview show SGT.CFG ID\n"
    "       sgtreview retest SGT.CFG ID\n"
    "       sgtreview release SGT.CFG ID [--force --reason TEXT]\n"
    "       sgtreview delete SGT.CFG ID --reason TEXT [--yes]\n"
    "The sysop's review of the uploads SiftGate held. SGT.CFG is a host path; its\n"
    "DOS paths resolve through SGT_DRIVES.\n"
    "\n"
    "  --listen HOST:PORT   the web page's address (default 127.0.0.1:8026; port 0\n"
    "                       takes a free one); its URL with the token goes to\n"
    "                       standard output\n"
    "  --socket PATH        the web page on a unix socket, for the board's web server\n"
    "  --upload-dir DIR     where a release puts an entry that does not say (one\n"
    "                       held before records were kept)\n"
    "  --dir-file FILE      a DIR listing a release appends the description to\n"
    "  --force --reason T   release without a passing re-test (an infected upload\n"
    "                       only so)\n"
    "  --yes                delete without asking\n"
    "\n"
    "Exit status: 0 done; 1 refused; retest 0 passed, 1 rejected, 2 infected,\n"
    "3 not allowed, 4 error; 64 usage; 66 no such entry; 70 the host failed the\n"
    "action; 73 the name is taken in the upload directory; 75 another sysop is\n"
    "acting on the entry; 78 configuration. See sgtreview(1).\n";

struct Options {
  std::string command, config, id, listen = "127.0.0.1:8026", socket, upload_dir, dir_file, reason;
  bool force = false, yes = false;
};

bool parse(const std::vector<std::string>& words, Options* o, std::string* error) {
  std::vector<std::string> plain;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= words.size()) {
        *error = w + " needs a value";
        return false;
      }
      *out = words[++i];
      return true;
    };
    if (w == "--listen") {
      if (!value(&o->listen)) return false;
    } else if (w == "--socket") {
      if (!value(&o->socket)) return false;
    } else if (w == "--upload-dir") {
      if (!value(&o->upload_dir)) return false;
    } else if (w == "--dir-file") {
      if (!value(&o->dir_file)) return false;
    } else if (w == "--reason") {
      if (!value(&o->reason)) return false;
    } else if (w == "--force") {
      o->force = true;
    } else if (w == "--yes") {
      o->yes = true;
    } else if (w.starts_with("--")) {
      *error = "unknown option " + terminal_safe(w);
      return false;
    } else {
      plain.push_back(w);
    }
  }
  if (plain.size() < 2) {
    *error = "a command and SGT.CFG are needed";
    return false;
  }
  o->command = plain[0];
  o->config = plain[1];
  const bool needs_id =
      o->command == "show" || o->command == "retest" || o->command == "release" || o->command == "delete";
  if (o->command != "serve" && o->command != "list" && !needs_id) {
    *error = "unknown command " + terminal_safe(o->command);
    return false;
  }
  if (needs_id != (plain.size() == 3) || plain.size() > 3) {
    *error = needs_id ? o->command + " needs one ID" : o->command + " takes no ID";
    return false;
  }
  if (needs_id) o->id = plain[2];
  return true;
}

void say(const std::string& text) { std::fputs(text.c_str(), stdout); }

int list_command(const ReviewSetup& setup) {
  for (const HeldEntry& e : list_held(setup)) {
    std::string reason = e.reason();
    if (e.has_record && !e.record.signature.empty()) reason += ": " + e.record.signature;
    say(e.id + "  " + terminal_safe(e.verdict()) + "  " + terminal_safe(reason) + "  " +
        terminal_safe(e.held_name) + (e.legacy() ? "  (held before records were kept)" : "") + "\n");
  }
  return ReviewDone;
}

int show_command(const ReviewSetup& setup, const std::string& id) {
  HeldEntry e;
  if (!find_held(setup, id, &e)) {
    std::fprintf(stderr, "sgtreview: no held upload has the id %s\n", terminal_safe(id).c_str());
    return ReviewNoEntry;
  }
  say("name: " + terminal_safe(e.held_name) + "\n");
  say("held in: " + terminal_safe(e.host_path) + "\n");
  say("verdict: " + terminal_safe(e.verdict()) + (e.legacy() ? " (held before records were kept)" : "") +
      "\n");
  say("reason: " + terminal_safe(e.reason()) + "\n");
  if (e.has_record && !e.record.signature.empty())
    say("scanner's find: " + terminal_safe(e.record.signature) + "\n");
  if (e.has_record)
    say("uploaded as: " + terminal_safe(uploaded_name(e)) + " in " + terminal_safe(e.facts.upload_dir) +
        "\n");
  if (e.has_retest)
    say("last re-test: " + terminal_safe(e.retest.verdict) +
        (e.retest.reason.empty() ? "" : " (" + terminal_safe(e.retest.reason) + ")") + "\n");
  say("size: " + std::to_string(e.size) + "\n");
  say("description:\n");
  for (const std::string& line : description_of(e)) say("  " + terminal_safe(line) + "\n");
  say("report:\n");
  for (const std::string& line : report_of(e)) say("  " + terminal_safe(line) + "\n");
  const std::string listing = archive_listing(e);
  if (!listing.empty()) say("archive listing:\n" + terminal_safe(listing, true));
  if (e.has_record && !e.facts.screen.empty()) {
    say("status screen at the end of the pass:\n");
    for (const std::string& row : e.facts.screen) say(terminal_safe(row) + "\n");
  }
  return ReviewDone;
}

int tell(const ActionOutcome& outcome) {
  std::FILE* to = outcome.status == ReviewDone || (outcome.status <= 4 && !outcome.verdict.verdict.empty())
                      ? stdout
                      : stderr;
  std::fprintf(to, "%s%s\n", to == stderr ? "sgtreview: " : "", terminal_safe(outcome.message).c_str());
  return outcome.status;
}

int serve_command(const ReviewSetup& setup, const Options& o) {
  const std::string token = host_random_token();
  if (token.empty()) {
    std::fputs("sgtreview: no random token can be made\n", stderr);
    return ReviewFailed;
  }
  std::string host = o.listen;
  int port = 0;
  if (o.socket.empty()) {
    const size_t colon = o.listen.rfind(':');
    if (colon == std::string::npos || colon + 1 >= o.listen.size() ||
        o.listen.find_first_not_of("0123456789", colon + 1) != std::string::npos ||
        o.listen.size() - colon > 6) {
      std::fputs("sgtreview: --listen needs HOST:PORT\n", stderr);
      return ReviewUsage;
    }
    host = o.listen.substr(0, colon);
    port = std::stoi(o.listen.substr(colon + 1));
    if (port > 65535) {
      std::fputs("sgtreview: --listen needs a port up to 65535\n", stderr);
      return ReviewUsage;
    }
  }
  std::string why;
  const bool served = host_http_serve(
      host, port, o.socket, [&](const WebRequest& r) { return review_page(setup, token, r); },
      [&](const std::string& address) {
        if (o.socket.empty())
          std::printf("http://%s/?token=%s\n", address.c_str(), token.c_str());
        else
          std::printf("unix:%s /?token=%s\n", address.c_str(), token.c_str());
        std::fflush(stdout);
      },
      &why);
  if (!served) {
    std::fprintf(stderr, "sgtreview: %s\n", why.c_str());
    return ReviewFailed;
  }
  return ReviewDone;
}

}  // namespace

int main(int argc, char** argv) {
  answer_help_or_version(argc, argv, "sgtreview", Usage);
  std::vector<std::string> words(argv + 1, argv + argc);
  Options o;
  std::string error;
  if (!parse(words, &o, &error)) {
    std::fprintf(stderr, "sgtreview: %s (sgtreview --help tells the commands)\n", error.c_str());
    return ReviewUsage;
  }
  char* tool_argv[] = {argv[0], nullptr};
  machine_start_tool(1, tool_argv);
  ReviewSetup setup;
  if (!load_review_setup(o.config, &setup, &error)) {
    std::fprintf(stderr, "sgtreview: %s\n", terminal_safe(error).c_str());
    return ReviewConfig;
  }
  setup.sgtcheck = host_executable_directory() + "/sgtcheck";
  setup.upload_dir = o.upload_dir;
  setup.dir_file = o.dir_file;
  std::string value;
  if (dos_get_environment("SGT_LOG", &value)) setup.log = value;
  if (dos_get_environment("USER", &value)) setup.sysop = value;
  if (o.command == "list") return list_command(setup);
  if (o.command == "show") return show_command(setup, o.id);
  if (o.command == "retest") return tell(retest_held(setup, o.id));
  if (o.command == "release") return tell(release_held(setup, o.id, o.force, o.reason));
  if (o.command == "delete") {
    if (!o.yes) {
      HeldEntry e;
      if (!find_held(setup, o.id, &e)) return tell({ReviewNoEntry, "no held upload has the id " + o.id, {}});
      say("Delete " + terminal_safe(e.held_name) + " for good? Type yes: ");
      std::fflush(stdout);
      std::string answer;
      if (!host_read_line(&answer) || answer != "yes") return tell({ReviewRefused, "not deleted", {}});
    }
    return tell(delete_held(setup, o.id, o.reason));
  }
  return serve_command(setup, o);
}
