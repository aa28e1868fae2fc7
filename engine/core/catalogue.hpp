#pragma once
// The player's language. Texts are written in English everywhere (scene files, code, logs); the
// UI turns each into the player's language as it draws it, through a gettext catalogue: .po files
// under content/locale/<language>/ are compiled to .mo at build time, and the English text is
// the message id, so English needs no catalogue at all and stays exactly as written.
//
// A text built from values is looked up with each run of digits as a numbered placeholder:
// "Point: 120" is found under "Point: {0}", and "{0}" in the translation takes the 120 back
// ("Punkte: 120"). A text of several lines not found whole is translated line by line, so a
// line of the player's own (an account name) stays as it is beside translated ones.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/result.hpp"

namespace engine {

/// One language's messages, as a gettext .mo file holds them.
class Catalogue {
  public:
    /// Reads the bytes of a .mo file (either byte order). Fails naming what is wrong: a bad magic
    /// number, a revision it does not know, a table or string past the end of the file.
    static Result<Catalogue> parseMo(std::string bytes);
    /// The one place a .mo file is read from disk.
    static Result<Catalogue> readMo(const std::string& path);

    /// The translation of `msgid`; false when the catalogue has none (or an empty one).
    bool find(std::string_view msgid, std::string_view& translation) const;
    /// What to show for `text`: its translation, by the rules above, or `text` itself. The
    /// result lives in `text` or in `scratch` (reused, so a steady frame allocates nothing).
    std::string_view translate(std::string_view text, std::string& scratch) const;
    std::size_t size() const { return entries_.size(); }
    /// True when `text` has a translation by those rules, whole or every line of it (a line of no
    /// letters, such as a number, needs none): what a complete catalogue has for every text shown.
    bool covers(std::string_view text) const;

  private:
    struct Entry {
        std::uint32_t id = 0, idLength = 0, str = 0, strLength = 0;
    };
    std::string_view idOf(const Entry& e) const { return {bytes_.data() + e.id, e.idLength}; }
    std::string_view strOf(const Entry& e) const { return {bytes_.data() + e.str, e.strLength}; }
    bool translateLine(std::string_view line, std::string& out) const;

    std::string bytes_;
    std::vector<Entry> entries_;  // by message id, byte order
};

/// A language the game is translated into.
struct Language {
    std::string_view code;        // gettext's: "de", "pt_BR"
    std::string_view nativeName;  // as its speakers write it, for the language choice
    bool rightToLeft = false;
};

/// English first, then the translations shipped, in the order the settings offer them.
inline constexpr std::array<Language, 7> kLanguages{{
    {"en", "English", false},
    {"es", "Espa\u00f1ol", false},
    {"pt_BR", "Portugu\u00eas (Brasil)", false},
    {"de", "Deutsch", false},
    {"ru", "\u0420\u0443\u0441\u0441\u043a\u0438\u0439", false},
    {"hi", "\u0939\u093f\u0928\u094d\u0926\u0940", false},
    {"ar", "\u0627\u0644\u0639\u0631\u0628\u064a\u0629", true},
}};

/// The shipped language for `code`, or null. Codes match as gettext's do ("pt_BR", "pt-BR").
const Language* findLanguage(std::string_view code);

/// The language to start in for the system's preferred locales (best first, as "de_AT.UTF-8",
/// "pt-BR" or "C"): the first with a shipped language of the same language and region, or else of
/// the same language (Portuguese of Portugal reads the Brazilian one); English when none.
std::string_view pickLanguage(const std::vector<std::string>& preferred);

/// The game's language, switched at run time. English needs no catalogue; another language's is
/// read once, when first used, through `reader` (the file layer's single entry for it).
class Languages {
  public:
    using Reader = std::function<Result<Catalogue>(std::string_view code)>;
    explicit Languages(Reader reader) : reader_(std::move(reader)) {}

    /// Switches to `code`. An unknown code, or a catalogue that cannot be read, keeps the current
    /// language and says why.
    Result<bool> use(std::string_view code);
    const Language& current() const { return *current_; }
    /// The language the player's system asks for (pickLanguage), shown until they choose one.
    void setSystemDefault(std::string_view code) {
        if (const Language* l = findLanguage(code)) systemDefault_ = l->code;
    }
    std::string_view systemDefault() const { return systemDefault_; }
    /// As Catalogue::translate for the current language; `text` itself in English.
    std::string_view translate(std::string_view text, std::string& scratch) const {
        return catalogue_ ? catalogue_->translate(text, scratch) : text;
    }

  private:
    Reader reader_;
    const Language* current_ = &kLanguages[0];
    std::string_view systemDefault_ = kLanguages[0].code;
    const Catalogue* catalogue_ = nullptr;
    std::map<std::string, std::unique_ptr<Catalogue>, std::less<>> loaded_;
};

}  // namespace engine
