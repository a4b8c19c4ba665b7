/*
 * Drives a session without a window by reading JSON steps, turning what a person would do into the
 * events the interface would send, and printing each reply. Controls are looked up by their
 * visible text in the last reply's screen, so each step depends on the one before it. Host
 * commands take a separate path that leaves that reply untouched. A failed step is reported and
 * remembered in the final result, but the following steps still run.
 */
#include "driver/headless.h"

#include <functional>
#include <istream>
#include <ostream>
#include <vector>

#include "core/numbers.h"
#include "host/host_commands.h"
#include "host/update_service.h"
#include "view/screen_text.h"

namespace norvel {

namespace {

// One control found on screen.
struct Control {
  // A copy of the component, so it stays valid after a new reply replaces the screen it came from.
  Json node;
  bool inDialog = false;
  std::vector<std::string> rowTexts;  // texts of the table row holding it
};

// Walks a component tree and appends its buttons and fields in screen order. rowTexts is null
// outside tables; inside one, it is handed down to everything the row's cells contain.
void collect(const Json& c, bool inDialog, const std::vector<std::string>* rowTexts, std::vector<Control>& out) {
  if (!c.isObject()) return;
  const std::string_view t = c.str("t");
  if (t == "button" || t == "field") out.push_back({c, inDialog, rowTexts ? *rowTexts : std::vector<std::string>{}});
  if (t == "table") {
    for (const Json& r : c["rows"].items()) {
      std::vector<std::string> texts;
      // Every cell's text is gathered before any control is collected, so a button in the first
      // column can still be found by text in the last.
      for (const Json& cell : r["cells"].items()) componentLines(cell, texts);
      for (const Json& cell : r["cells"].items()) collect(cell, inDialog, &texts, out);
    }
    // The cells have been walked with their row's texts; going on would treat the table as an
    // ordinary container.
    return;
  }
  for (auto key : {"children", "actions"})
    for (const Json& child : c[key].items()) collect(child, inDialog, rowTexts, out);
}

// Lists the navigation, the banner, the page and then the dialog. Only the dialog's controls are
// marked inDialog, which matching relies on.
std::vector<Control> controls(const Json& screen) {
  std::vector<Control> out;
  for (const Json& item : screen["shell"]["nav"]["items"].items()) {
    // Navigation items are not button components, so each is given the shape of one and can be
    // clicked by its label.
    Json b = Json::object({{"t", "button"}, {"text", item["label"]}, {"action", item["action"]}, {"args", item["args"]}});
    out.push_back({b, false, {}});
  }
  collect(screen["shell"]["banner"], false, nullptr, out);
  collect(screen["page"], false, nullptr, out);
  collect(screen["dialog"], true, nullptr, out);
  return out;
}

// The text a click step must give. A button with children is named by their lines joined together:
// "Tomates" and "12 kg" give "Tomates · 12 kg".
std::string buttonFace(const Json& b) {
  if (b.has("children")) {
    std::vector<std::string> lines;
    componentLines(Json::object({{"t", "stack"}, {"children", b["children"]}}), lines);
    std::string s;
    for (const auto& l : lines) s += (s.empty() ? "" : " · ") + l;
    return s;
  }
  return std::string(b.str("text"));
}

// Looks for part of a text, so "Tom" finds a row containing "Tomates". A control outside any table
// has no texts and never matches.
bool rowHas(const Control& c, std::string_view text) {
  for (const auto& t : c.rowTexts)
    if (t.find(text) != std::string::npos) return true;
  return false;
}

// Lets a step give a field's value as a JSON string, boolean or number. Null, arrays and objects
// become empty text, so null clears a field.
std::string textOf(const Json& v) {
  if (v.isString()) return std::string(v.asString());
  if (v.isBool()) return v.asBool() ? "true" : "false";
  if (v.isNumber()) return jsNumber(v.asNumber());
  return {};
}

// The controls a label names: the dialog's first while one is open.
std::vector<Control> matching(const std::vector<Control>& all, bool dialogOpen,
                              const std::function<bool(const Control&)>& pred) {
  std::vector<Control> inDialog, elsewhere;
  for (const auto& c : all)
    if (pred(c)) (c.inDialog ? inDialog : elsewhere).push_back(c);
  // While a dialog is open, a match behind it is not used even when the dialog has none; the step
  // then fails as not found.
  if (dialogOpen && !inDialog.empty()) return inDialog;
  if (dialogOpen) return {};  // a modal dialog hides what is behind it
  return elsewhere;
}

// Lists the names of the given type for error messages, leaving out nameless controls, or says
// "aucun" when there are none.
std::string candidates(const std::vector<Control>& all, std::string_view type) {
  std::string s;
  for (const auto& c : all) {
    if (c.node.str("t") != type) continue;
    const std::string name = type == "button" ? buttonFace(c.node) : std::string(c.node.str("label"));
    if (name.empty()) continue;
    if (!s.empty()) s += ", ";
    s += "« " + name + " »";
  }
  return s.empty() ? "aucun" : s;
}

}  // namespace

// The host commands as the window has them, on this process's folders and opener.
struct HeadlessDriver::HostSide {
  // Member order matters: commands is built from the three services above it, and is destroyed
  // before them because members go in reverse order.
  std::unique_ptr<host::UserFolders> folders = host::makeUserFolders();
  std::unique_ptr<host::Opener> opener = host::makeOpener();
  std::unique_ptr<UpdateService> updates = host::makeUpdateService();
  host::HostCommands commands{withUpdates(host::processServices(*folders, *opener), updates.get())};

  static host::HostServices withUpdates(host::HostServices s, UpdateService* updates) {
    s.updates = updates;
    return s;
  }
};

HeadlessDriver::HeadlessDriver(Session& session, bool text) : session_(session), text_(text) {}
HeadlessDriver::~HeadlessDriver() {
  // The session may have been given another host since, or none; only this driver's own commands
  // are withdrawn.
  if (host_ && session_.host() == &host_->commands) {
    // Work still using the host ends before it goes.
    session_.stopUpdates();
    session_.waitForWorkers();
    session_.setHost(nullptr);
  }
}

void HeadlessDriver::useDesktopHost() {
  if (!host_) host_ = std::make_unique<HostSide>();
  session_.setHost(&host_->commands);
}

// Runs a host command directly, without an event, so the last screen stays as it was for the next
// step. Omitted arguments become an empty object.
Json HeadlessDriver::invoke(const Json& s, std::string& error) {
  if (!s["invoke"].isString()) {
    error = "Étape invalide : « invoke » attend le nom d’une commande de l’hôte.";
    return Json();
  }
  if (!host_) host_ = std::make_unique<HostSide>();
  const auto result = host_->commands.invoke(s.str("invoke"), s.has("args") ? s["args"] : Json::object());
  if (!result.ok) {
    error = result.error;
    return Json();
  }
  return Json::object({{"result", result.value}});
}

Json HeadlessDriver::send(const Json& event) {
  last_ = session_.dispatch(event);
  // Steps are read one after the other: a module opened while the registers
  // are read is waited for, as the window shows it once they are.
  if (session_.waitingForRegisters()) {
    // The reply just received may show the waiting state, so once the registers are read a refresh
    // fetches the screen that the next step will search.
    session_.awaitRegisters();
    last_ = session_.dispatch(Json::object({{"action", "refresh"}}));
  }
  return last_;
}

// Finds one enabled button by its face, label or tooltip, narrowed to a table row when "row" is
// given, and sends its action. No match, or several different ones, is an error listing the
// buttons.
Json HeadlessDriver::click(const Json& step, std::string& error) {
  const std::string label = std::string(step.str("click"));
  const std::string row = std::string(step.str("row"));
  const Json& screen = last_["screen"];
  const bool dialogOpen = screen["dialog"].isObject();
  const auto all = controls(screen);
  auto found = matching(all, dialogOpen, [&](const Control& c) {
    if (c.node.str("t") != "button") return false;
    if (!row.empty() && !rowHas(c, row)) return false;
    return buttonFace(c.node) == label || c.node.str("label") == label || c.node.str("tooltip") == label;
  });
  // Buttons that do the same thing (a header's and an empty state's) are one choice.
  while (found.size() > 1 && found[1].node["action"] == found[0].node["action"] &&
         found[1].node["args"] == found[0].node["args"])
    found.erase(found.begin() + 1);
  if (found.size() != 1) {
    error = (found.empty() ? "Bouton introuvable : « " : "Bouton ambigu : « ") + label + " »" +
            (row.empty() ? "" : " dans la ligne « " + row + " »") + ". Boutons à l'écran : " + candidates(all, "button");
    return Json();
  }
  const Json& b = found.front().node;
  if (b["disabled"].asBool()) {
    error = "Le bouton « " + label + " » est désactivé.";
    return Json();
  }
  // Built with an object for "args" even when the button has none.
  Json event = Json::object({{"action", b["action"]}, {"args", b["args"].isObject() ? b["args"] : Json::object()}});
  return send(event);
}

// Sets the fields one by one, each with its own event. If the second label is not found, the first
// field has already been changed and stays so.
Json HeadlessDriver::fill(const Json& fields, bool choose, std::string& error) {
  Json reply;
  for (const auto& member : fields.members()) {
    const std::string label(member.name());
    // Read again for each field, since the previous event may have changed the screen.
    const Json& screen = last_["screen"];
    const bool dialogOpen = screen["dialog"].isObject();
    const auto all = controls(screen);
    auto found = matching(all, dialogOpen,
                          [&](const Control& c) { return c.node.str("t") == "field" && c.node.str("label") == label; });
    if (found.size() != 1) {
      error = (found.empty() ? "Champ introuvable : « " : "Champ ambigu : « ") + label +
              " ». Champs à l'écran : " + candidates(all, "field");
      return Json();
    }
    const Json& f = found.front().node;
    std::string value = textOf(member.value);
    // A choice may be given by its label or its value, but the event carries the value. With an
    // option labelled "Kilogramme" of value "kg", both texts send "kg".
    if (f.str("kind") == "select") {
      bool ok = false;
      for (const Json& o : f["options"].items())
        if (o.str("label") == value || o.str("value") == value) {
          if (o["disabled"].asBool()) {
            error = "Choix désactivé pour « " + label + " » : « " + value + " »";
            return Json();
          }
          value = std::string(o.str("value"));
          ok = true;
          break;
        }
      if (!ok) {
        error = "Choix introuvable pour « " + label + " » : « " + value + " »";
        return Json();
      }
    } else if (choose) {
      error = "« " + label + " » n'est pas une liste de choix";
      return Json();
    }
    if (f["disabled"].asBool()) {
      error = "Le champ « " + label + " » est désactivé.";
      return Json();
    }
    // The values of every field of the same scope, as the renderer sends them.
    Json values = Json::object();
    for (const auto& c : all)
      if (c.node.str("t") == "field" && c.inDialog == found.front().inDialog)
        values.set(c.node.str("name"), c.node["value"]);
    // Set last, so the new value replaces the one the screen still shows for this field.
    values.set(f.str("name"), value);
    Json args = f["args"].isObject() ? f["args"] : Json::object();
    args.set("name", f["name"]);
    args.set("value", value);
    reply = send(Json::object({{"action", f["action"]}, {"args", args}, {"values", values}}));
  }
  return reply;
}

// Answers the first confirmation among the last reply's effects by sending its action back with
// "answer" added. Any step that sends another event first replaces that reply, and the question
// with it.
Json HeadlessDriver::answer(bool yes, std::string& error) {
  for (const Json& e : last_["effects"].items()) {
    if (e.str("type") != "confirm") continue;
    Json args = e["args"].isObject() ? e["args"] : Json::object();
    args.set("answer", yes);
    return send(Json::object({{"action", e["action"]}, {"args", args}}));
  }
  error = "Aucune question en attente de réponse.";
  return Json();
}

// The first key recognised in this order decides the step; one holding both "open" and "click"
// only opens the module.
Json HeadlessDriver::step(const Json& s, std::string& error) {
  if (!s.isObject()) {
    error = "Étape invalide : un objet JSON est attendu.";
    return Json();
  }
  if (s.has("invoke")) return invoke(s, error);  // no screen involved
  // A script may begin with a click or a fill: the application is started first so there is a
  // screen to search. A raw event is sent alone, which lets the script send its own start.
  if (last_.isNull() && !s.has("action")) send(Json::object({{"action", "start"}}));
  if (s.has("action")) return send(s);
  if (s.has("open")) {
    const std::string label(s.str("open"));
    for (const Json& item : last_["screen"]["shell"]["nav"]["items"].items())
      if (item.str("label") == label || item.str("id") == label)
        return send(Json::object({{"action", "nav.open"}, {"args", item["args"]}}));
    error = "Module introuvable : « " + label + " »";
    return Json();
  }
  if (s.has("click")) return click(s, error);
  if (s.has("fill")) return fill(s["fill"], false, error);
  if (s.has("select")) return fill(s["select"], true, error);
  if (s.has("confirm")) return answer(s["confirm"].asBool(), error);
  if (s.has("wait")) {
    // The refresh comes after the workers have finished, so the screen returned shows what they
    // changed.
    session_.waitForWorkers();
    return send(Json::object({{"action", "refresh"}}));
  }
  if (s.has("storeFault")) {
    const Json& f = s["storeFault"];
    auto& faults = session_.store().faults();
    // Clearing comes first, so {"clear":true,"full":true} leaves only "full" set. Without it, keys
    // add up from step to step.
    if (f["clear"].asBool()) faults = WriteFaults{};
    if (f["key"].isString()) faults.keys.insert(std::string(f.str("key")));
    if (f["full"].isBool()) faults.full = f["full"].asBool();
    if (f["failAtWrite"].isNumber()) faults.failAtWrite = static_cast<long>(f.num("failAtWrite"));
    return send(Json::object({{"action", "refresh"}}));
  }
  if (s.has("screen")) return send(Json::object({{"action", "refresh"}}));
  error = "Étape inconnue : " + s.stringify();
  return Json();
}

// Text mode writes readable lines closed by "---"; otherwise each reply is one line of JSON. An
// error takes the place of the reply in both.
void HeadlessDriver::print(std::ostream& out, const Json& reply, const std::string& error) {
  if (text_) {
    if (!error.empty()) {
      out << "ERREUR : " << error << "\n";
    } else if (reply.has("result")) {
      const Json& r = reply["result"];
      out << "RÉSULTAT : " << (r.isString() ? std::string(r.asString()) : r.stringify()) << "\n";
    } else {
      for (const auto& line : screenLines(reply["screen"])) out << line << "\n";
      for (const Json& e : reply["effects"].items()) {
        const std::string_view type = e.str("type");
        if (type == "confirm") out << "QUESTION : " << e.str("text") << "\n";
        if (type == "message") out << "MESSAGE : " << e.str("text") << "\n";
      }
    }
    out << "---\n";
  } else {
    if (!error.empty())
      out << Json::object({{"error", error}}).stringify() << "\n";
    else
      out << reply.stringify() << "\n";
  }
  // Flushed after each step so a program on the other end of a pipe can read the reply before it
  // sends the next line.
  out.flush();
}

bool HeadlessDriver::run(std::istream& in, std::ostream& out) {
  bool ok = true;
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines are skipped and produce no output, so replies correspond to the non-blank lines.
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::string error;
    Json reply;
    if (auto s = Json::parse(line, &error)) {
      reply = step(*s, error);
    } else {
      error = "Étape illisible (" + error + ") : " + line;
    }
    if (!error.empty()) ok = false;
    print(out, reply, error);
  }
  return ok;
}

}  // namespace norvel
