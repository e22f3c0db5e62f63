// The pages of sgtreview serve.
#include "sgtreview/web.h"

#include "platform/codepage437.h"

namespace {

constexpr const char* Style =
    "body{font-family:sans-serif;margin:1em 2em;background:#fafafa;color:#111}\n"
    "table{border-collapse:collapse}td,th{border:1px solid #bbb;padding:.2em .6em;text-align:left}\n"
    "pre{background:#000;color:#ccc;padding:.5em;font-family:monospace;white-space:pre-wrap}\n"
    ".infected{color:#a00;font-weight:bold}.legacy{color:#666;font-style:italic}\n"
    ".message{border:1px solid #888;padding:.5em;background:#ffe}\n"
    "form{margin:.5em 0;padding:.5em;border:1px solid #ddd}\n"
    "pre.screen{padding:0;line-height:1.15;display:inline-block}\n"
    // The text adapter's 16 colours, as classes: the policy allows no style
    // attribute.
    ".f0{color:#000}.f1{color:#00a}.f2{color:#0a0}.f3{color:#0aa}.f4{color:#a00}.f5{color:#a0a}"
    ".f6{color:#a50}.f7{color:#aaa}.f8{color:#555}.f9{color:#55f}.f10{color:#5f5}.f11{color:#5ff}"
    ".f12{color:#f55}.f13{color:#f5f}.f14{color:#ff5}.f15{color:#fff}\n"
    ".b0{background:#000}.b1{background:#00a}.b2{background:#0a0}.b3{background:#0aa}.b4{background:#a00}"
    ".b5{background:#a0a}.b6{background:#a50}.b7{background:#aaa}\n";

// The page's little script: a delete is confirmed once more in the browser
// (the server insists on the form's confirmation box all the same).
constexpr const char* Script =
    "document.addEventListener('DOMContentLoaded',function(){\n"
    "  document.querySelectorAll('form[data-confirm]').forEach(function(f){\n"
    "    f.addEventListener('submit',function(e){\n"
    "      if(!window.confirm(f.getAttribute('data-confirm')))e.preventDefault();});});});\n";

std::string param(const WebRequest& r, const std::string& name) {
  const auto it = r.params.find(name);
  return it == r.params.end() ? std::string() : it->second;
}

WebResponse html(int status, const std::string& title, const std::string& body) {
  WebResponse res;
  res.status = status;
  res.body = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + html_escape(title) +
             "</title><link rel=\"stylesheet\" href=\"/review.css\"><script src=\"/review.js\"></script>"
             "</head><body>\n" +
             body + "</body></html>\n";
  return res;
}

std::string lines_block(const std::vector<std::string>& lines) {
  std::string out = "<pre>";
  for (const std::string& line : lines) out += html_escape(line) + "\n";
  return out + "</pre>\n";
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The kept status screen in its colours: runs of one attribute as spans. A
// row whose attributes do not match its characters is left out.
std::string screen_block(const HeldFacts& facts) {
  if (facts.screen.empty() || facts.screen.size() != facts.screen_attributes.size()) return "";
  std::string out = "<pre class=\"screen\">";
  for (size_t row = 0; row < facts.screen.size(); ++row) {
    std::vector<std::string> cells;
    std::string_view text = facts.screen[row];
    while (!text.empty()) {
      size_t length = 0;
      utf8_decode(text, &length);
      if (length == 0) length = text.size();
      cells.emplace_back(text.substr(0, length));
      text.remove_prefix(length);
    }
    const std::string& attributes = facts.screen_attributes[row];
    if (attributes.size() != cells.size() * 2) continue;
    int open = -1;
    for (size_t i = 0; i < cells.size(); ++i) {
      const int high = hex_digit(attributes[2 * i]), low = hex_digit(attributes[2 * i + 1]);
      const int attribute = high < 0 || low < 0 ? 0x07 : high * 16 + low;
      if (attribute != open) {
        if (open >= 0) out += "</span>";
        out += "<span class=\"f" + std::to_string(attribute & 0x0F) + " b" +
               std::to_string((attribute >> 4) & 7) + "\">";
        open = attribute;
      }
      out += html_escape(cells[i]);
    }
    if (open >= 0) out += "</span>";
    out += "\n";
  }
  return out + "</pre>\n";
}

std::string link_to(const std::string& token, const std::string& id) {
  return "/entry?id=" + url_encode(id) + "&amp;token=" + url_encode(token);
}

std::string hidden(const std::string& name, const std::string& value) {
  return "<input type=\"hidden\" name=\"" + name + "\" value=\"" + html_escape(value) + "\">";
}

std::string verdict_cell(const HeldEntry& e) {
  std::string text = html_escape(e.verdict());
  if (e.infected()) text = "<span class=\"infected\">" + text + "</span>";
  if (e.legacy()) text += " <span class=\"legacy\">(held before records were kept)</span>";
  return text;
}

WebResponse list_page(const ReviewSetup& setup, const std::string& token, const std::string& message) {
  std::string body = "<h1>Held uploads</h1>\n";
  if (!message.empty()) body += "<p class=\"message\">" + html_escape(message) + "</p>\n";
  const std::vector<HeldEntry> entries = list_held(setup);
  if (entries.empty()) return html(200, "sgtreview", body + "<p>No upload is held.</p>\n");
  body += "<table><tr><th>Name</th><th>Where</th><th>Verdict</th><th>Reason</th><th>Size</th></tr>\n";
  for (const HeldEntry& e : entries) {
    const std::string reason =
        e.has_record ? e.record.reason + (e.record.signature.empty() ? "" : ": " + e.record.signature)
                     : e.reason();
    body += "<tr><td><a href=\"" + link_to(token, e.id) + "\">" + html_escape(e.held_name) + "</a></td><td>" +
            (e.where == 'v' ? "virus holding" : "holding") + "</td><td>" + verdict_cell(e) + "</td><td>" +
            html_escape(reason) + "</td><td>" + std::to_string(e.size) + "</td></tr>\n";
  }
  return html(200, "sgtreview", body + "</table>\n");
}

WebResponse entry_page(const ReviewSetup& setup, const std::string& token, const std::string& id,
                       const std::string& message) {
  HeldEntry e;
  if (!find_held(setup, id, &e)) return list_page(setup, token, "no held upload has that id");
  std::string body = "<p><a href=\"/?token=" + url_encode(token) + "\">All held uploads</a></p>\n<h1>" +
                     html_escape(e.held_name) + "</h1>\n";
  if (!message.empty()) body += "<p class=\"message\">" + html_escape(message) + "</p>\n";
  body += "<table><tr><th>Verdict</th><td>" + verdict_cell(e) + "</td></tr><tr><th>Reason</th><td>" +
          html_escape(e.reason()) + "</td></tr>";
  if (e.has_record && !e.record.signature.empty())
    body += "<tr><th>Scanner's find</th><td>" + html_escape(e.record.signature) + "</td></tr>";
  body += "<tr><th>Held in</th><td>" + html_escape(e.host_path) + "</td></tr><tr><th>Size</th><td>" +
          std::to_string(e.size) + "</td></tr>";
  if (e.has_record)
    body += "<tr><th>Uploaded as</th><td>" + html_escape(uploaded_name(e)) + " in " +
            html_escape(e.facts.upload_dir) + "</td></tr>";
  if (e.has_retest)
    body += "<tr><th>Last re-test</th><td>" + html_escape(e.retest.verdict) +
            (e.retest.reason.empty() ? "" : " (" + html_escape(e.retest.reason) + ")") + "</td></tr>";
  body += "</table>\n";
  if (e.has_record && !e.facts.screen.empty())
    body += "<h2>Status screen at the end of the pass</h2>\n" + screen_block(e.facts);
  body += "<h2>Description</h2>\n" + lines_block(description_of(e));
  body += "<h2>Report</h2>\n" + lines_block(report_of(e));
  if (e.has_listing) {
    std::vector<std::string> raw;
    for (const std::string& line : e.listing.description) raw.push_back(cp437_to_utf8(line));
    for (const std::string& line : e.listing.report)
      raw.push_back(std::string(31, ' ') + "| " + cp437_to_utf8(line));
    body += "<h2>Reject listing entry</h2>\n" + lines_block(raw);
  }
  const std::string listing = archive_listing(e);
  if (!listing.empty()) body += "<h2>Archive listing</h2>\n<pre>" + html_escape(listing, true) + "</pre>\n";
  const std::string common = hidden("token", token) + hidden("id", e.id);
  body += "<h2>Actions</h2>\n<form method=\"post\" action=\"/retest\">" + common +
          "<button type=\"submit\">Re-test</button></form>\n";
  body += "<form method=\"post\" action=\"/release\">" + common +
          "<label>Reason <input name=\"reason\" size=\"40\"></label> <label><input type=\"checkbox\" "
          "name=\"force\" value=\"yes\"> force (without a passing re-test)</label> <button "
          "type=\"submit\">Release</button></form>\n";
  body +=
      "<form method=\"post\" action=\"/delete\" data-confirm=\"Delete this upload for good?\">" + common +
      "<label>Reason <input name=\"reason\" size=\"40\" required></label> <label><input type=\"checkbox\" "
      "name=\"confirm\" value=\"yes\" required> yes, delete it</label> <button "
      "type=\"submit\">Delete</button></form>\n";
  return html(200, e.held_name, body);
}

WebResponse plain(int status, const std::string& text) {
  WebResponse res;
  res.status = status;
  res.type = "text/plain; charset=utf-8";
  res.body = text + "\n";
  return res;
}

int http_status_of(int status) {
  switch (status) {
    case ReviewDone:
      return 200;
    case ReviewNoEntry:
      return 404;
    case ReviewBusy:
    case ReviewTaken:
      return 409;
    case ReviewUsage:
    case ReviewRefused:
      return 422;
    default:
      return status <= 4 ? 200 : 500;
  }
}

}  // namespace

WebResponse review_page(const ReviewSetup& setup, const std::string& token, const WebRequest& request) {
  if (request.method == "GET" && request.path == "/review.css") {
    WebResponse res = plain(200, Style);
    res.type = "text/css; charset=utf-8";
    return res;
  }
  if (request.method == "GET" && request.path == "/review.js") {
    WebResponse res = plain(200, Script);
    res.type = "text/javascript; charset=utf-8";
    return res;
  }
  const bool action = request.path == "/retest" || request.path == "/release" || request.path == "/delete";
  if (request.path != "/" && request.path != "/entry" && !action) return plain(404, "not here");
  if (!same_secret(param(request, "token"), token)) return plain(403, "the token is missing or wrong");
  if (action && request.method != "POST") return plain(405, "an action is a POST");
  if (!action) {
    if (request.method != "GET") return plain(405, "only GET here");
    if (request.path == "/entry") return entry_page(setup, token, param(request, "id"), "");
    return list_page(setup, token, "");
  }
  const std::string id = param(request, "id");
  const std::string reason = param(request, "reason");
  ActionOutcome outcome;
  if (request.path == "/retest") {
    outcome = retest_held(setup, id);
  } else if (request.path == "/release") {
    outcome = release_held(setup, id, param(request, "force") == "yes", reason);
  } else {
    if (param(request, "confirm") != "yes") {
      outcome.status = ReviewUsage;
      outcome.message = "a delete needs its confirmation";
    } else {
      outcome = delete_held(setup, id, reason);
    }
  }
  HeldEntry still;
  WebResponse res = find_held(setup, id, &still) ? entry_page(setup, token, id, outcome.message)
                                                 : list_page(setup, token, outcome.message);
  res.status = http_status_of(outcome.status);
  return res;
}
