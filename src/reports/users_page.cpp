/*
 * Shows and edits the administrative register of users, kept as one JSON list. The constructor
 * loads that list into a working copy, and the panel, the figures and the form checks all read
 * this copy. An event either opens the form or builds a changed copy of the list, which write()
 * then takes as the new list and hands to the store. Rows and the open form name a user by
 * position in the full list, so a position means something only against the current copy. render()
 * rebuilds the whole page from the copy, the filters and the form's state.
 */
#include "reports/users_page.h"

#include "core/codes.h"
#include "core/dates.h"
#include "core/store_keys.h"
#include "reports/users.h"

namespace norvel::reports {

namespace {

constexpr std::string_view kModule = "utilisateurs";

// Elements that are not objects stay in the list, so positions do not shift, but they get no row
// and cannot be edited.
bool shown(const Json& u) { return u.isObject(); }

// The form of a new user is opened under this name so that it offers "Annuler" too.
constexpr std::string_view kNewForm = "nouveau";

Json figureCard(std::string_view icon, std::string_view label, std::size_t n) {
  Json card = ui::figure(label, reg::count(n));
  card.set("icon", icon);
  return card;
}

// The standing notice: its first sentence in bold.
Json notice() {
  // The banner is made with an empty text, which then gives way to children: a single string could
  // not carry the bold first sentence.
  Json n = ui::banner("", "info");
  n.remove("text");
  n.set("children", Json::array({ui::row({reg::strong("Registre administratif local."),
                                          ui::text(" Les rôles enregistrés ici ne contrôlent pas encore la connexion "
                                                   "ni l'accès aux modules. Aucun mot de passe n'est collecté.")},
                                         "xs")}));
  return n;
}

}  // namespace

UsersPage::UsersPage(AppContext& app)
    : RegisterPage(app, std::string(kModule), reg::Filters({{"search", ""}, {"statut", "Tous"}})),
      stored_(keys::utilisateurs) {
  // Loading comes before the copy, which would otherwise miss what the store holds.
  stored_.load(app_.store());
  users_ = stored_.all();
}

const reg::FormLayout& UsersPage::formLayout() const {
  // Built once, at the first call, then shared by later ones; render() copies it before changing a
  // title.
  static const reg::FormLayout layout = [] {
    reg::FormLayout s{.newTitle = "Créer un utilisateur",
                      .editTitle = "Modifier l'utilisateur",
                      .createLabel = "Enregistrer",
                      .saveLabel = "Enregistrer",
                      .cancelLabel = "Annuler"};
    // The names are those of users::kFormFields, under which emptyForm() and formOf() supply the
    // values.
    s.fields = {
        {.name = "nom", .label = "Nom *"},
        {.name = "prenom", .label = "Prénom *"},
        {.name = "identifiant", .label = "Identifiant *"},
        {.name = "fonction", .label = "Fonction"},
        {.name = "structure", .label = "Structure"},
        {.name = "role", .label = "Rôle administratif", .kind = "select", .options = reg::optionsOf(users::kRoles)},
    };
    return s;
  }();
  return layout;
}

// The pointer leads into users_, so it must not be kept across write(), which replaces that list.
// Null means no such position, or an element that is not a user.
const Json* UsersPage::find(std::string_view id) const {
  const auto at = reg::positionOf(id, users_);
  if (!at || !shown(users_[*at])) return nullptr;
  return &users_[*at];
}

// The refusal test comes first, so a refused verb reaches neither the form nor the list. Verbs not
// named here, such as "filter", go to handleShared().
void UsersPage::handle(std::string_view verb, const Event& e) {
  if (refusedWhileUnreadable(verb)) return;
  if (verb == "new") openNew();
  else if (verb == "edit") edit(e.arg("id"));
  else if (verb == "save") save();
  else if (verb == "suspend") setStatus(e.arg("id"), users::kSuspended);
  else if (verb == "reactivate") setStatus(e.arg("id"), users::kActive);
  else handleShared(verb, e);
}

// Opened as an edit under kNewForm, the name by which save() tells a creation from a change.
void UsersPage::openNew() {
  form_.openEdit(std::string(kNewForm), users::emptyForm());
  formError_.clear();
  app_.effect(Json::object({{"type", "focus"}, {"name", "nom"}}));
}

void UsersPage::edit(std::string_view id) {
  const Json* u = find(id);
  if (!u) return;
  form_.openEdit(std::string(id), users::formOf(*u));
  formError_.clear();
  app_.effect(Json::object({{"type", "focus"}, {"name", "nom"}}));
}

// self stays empty for a new user and holds the position of an edited one, so that check() does
// not count a user's own login as a duplicate. A refused form stays open with its message; a form
// whose user can no longer be found closes without writing.
void UsersPage::save() {
  if (!form_.isOpen()) return;
  std::optional<std::size_t> self;
  if (form_.id() != kNewForm) {
    self = reg::positionOf(form_.id(), users_);
    if (!self || !shown(users_[*self])) {
      form_.close();
      return;
    }
  }
  const Json& form = form_.values();
  if (auto refusal = users::check(form, users_, self)) {
    formError_ = *refusal;
    return;
  }
  // Changes go to a copy, leaving users_ whole until write() takes the result.
  Json next = users_;
  if (self) {
    next.setItem(*self, users::edited(next[*self], form));
  } else {
    // A new user goes to the front, moving the others down one place: the user at position 2 is
    // then at 3.
    next.insert(0, users::created(form, codes::newId(), dates::nowIso(app_.time())));
  }
  // Closed only once next is built, because form may still refer to values held by form_.
  form_.close();
  formError_.clear();
  write(std::move(next));
}

void UsersPage::setStatus(std::string_view id, std::string_view status) {
  const Json* u = find(id);
  if (!u) return;
  Json next = users_;
  // positionOf() can be dereferenced here because find() has just succeeded with the same id and
  // list. u still points into users_, which the change to next leaves alone.
  next.setItem(*reg::positionOf(id, users_), users::withStatus(*u, status));
  write(std::move(next));
}

void UsersPage::write(Json next) {
  // The whole list is written, so a later successful write also stores changes that an earlier one
  // could not.
  users_ = std::move(next);
  // StoredList refuses to write over a stored value it cannot read.
  writeFailed_ = !stored_.write(app_.store(), users_);
}

Json UsersPage::registerPanel() {
  const auto items = users_.items();
  std::vector<std::size_t> listed;
  // listed holds positions in the full list, not ranks among the results: with a user, a stray
  // string and a user, unfiltered, it is {0, 2}, and the second row is named after position 2.
  for (std::size_t i = 0; i < items.size(); ++i)
    if (shown(items[i]) && users::matches(items[i], filters_["search"], filters_["statut"])) listed.push_back(i);

  const std::string filter = action("filter");
  ui::FieldSpec search{.name = "search", .label = "Rechercher un utilisateur", .kind = "search",
                       .value = filters_["search"], .action = filter, .labelHidden = true,
                       .placeholder = "Rechercher un nom, un identifiant, une structure..."};
  // Both fields send the same action; their names are the keys under which filters_ is read.
  ui::FieldSpec status{.name = "statut", .label = "Filtrer par statut", .kind = "select",
                       .value = filters_["statut"], .action = filter, .labelHidden = true,
                       .options = reg::options({"Tous", std::string_view(users::kActive), users::kSuspended})};

  auto orDash = [](std::string_view s) { return s.empty() ? std::string("—") : std::string(s); };
  return ui::section(
      {}, "Registre des utilisateurs",
      {ui::row({ui::text(reg::count(listed.size()) + " résultat(s)", "muted"),
                createButton("+ Nouvel utilisateur")},
               "s", "center"),
       ui::row({ui::field(search), ui::field(status)}, "s", "end"),
       table("Registre des utilisateurs",
             {{"Utilisateur"}, {"Identifiant"}, {"Fonction / structure"}, {"Rôle"}, {"Statut"}, {"Actions"}}, listed,
             [&](std::size_t i) {
               const Json& u = items[i];
               const std::string id = reg::positionId(i);
               // Any status other than "Actif", even a missing one, gets the warning pill and the
               // "Réactiver" button.
               const bool active = u.str("statut") == users::kActive;
               return ui::tableRow(
                   id, {reg::strong(std::string(u.str("prenom")) + " " + std::string(u.str("nom"))),
                        Json(u.str("identifiant")),
                        reg::twoLines(Json(orDash(u.str("fonction"))), orDash(u.str("structure"))),
                        Json(u.str("role")), ui::pill(u.str("statut"), active ? "active" : "warning"),
                        active ? reg::rowActions(module_, id, {{"Modifier", "edit"}, {"Suspendre", "suspend"}})
                               : reg::rowActions(module_, id, {{"Modifier", "edit"}, {"Réactiver", "reactivate"}})});
             },
             // An unreadable register is said above; it invites no creation.
             listed.empty() && !unreadable()
                 ? "Aucun utilisateur à afficher. Utilisez « Nouvel utilisateur » pour créer la première fiche."
                 : "")},
      {}, "panel");
}

Json UsersPage::render() {
  // Counted over the whole list, so searching or filtering does not change the figures.
  const auto f = users::figuresOf(users_);
  ui::Children page{
      ui::header("ADMINISTRATION · NORVEL MARAÎCHAGE PRO", "Utilisateurs et permissions",
                 "Gestion administrative des comptes, des fonctions et des rôles."),
      // The application has no sign-in: say so wherever roles are recorded.
      notice()};
  if (writeFailed_) page.push_back(ui::banner("Sauvegarde locale impossible. Vérifiez l'espace disponible.", "error"));
  page.push_back(ui::grid({figureCard("👥", "Utilisateurs enregistrés", f.total),
                           figureCard("✅", "Comptes actifs", f.active),
                           figureCard("🛡️", "Profils administrateurs", f.admins)},
                          "Indicateurs", 3));
  page.push_back(registerPanel());
  if (form_.isOpen()) {
    ui::Children notes;
    if (!formError_.empty()) notes.push_back(ui::banner(formError_, "error"));
    reg::FormLayout layout = formLayout();
    // A new user's form is open as an edit, so its title has to take the place of the edit title.
    if (form_.id() == kNewForm) layout.editTitle = layout.newTitle;
    page.push_back(form_.renderInline(module_, layout, {}, std::move(notes), stored_.damaged()));
  }
  operations::addDamageWarning(page, {&stored_});
  return ui::stack(std::move(page), "l");
}

}  // namespace norvel::reports
