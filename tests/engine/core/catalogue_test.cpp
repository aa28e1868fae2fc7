// The message catalogue: .mo files as gettext's msgfmt writes them, the rules by which a text the
// UI shows finds its translation, and the choice of language.
#include "engine/core/catalogue.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

using namespace engine;

namespace {

// A .mo file of `messages` (the header first, as msgfmt writes it), in either byte order.
std::string moFile(const std::map<std::string, std::string>& messages, bool bigEndian = false) {
    // std::map hands its keys out in byte order, so the ids come out sorted, as the .mo format
    // wants them, and the empty key of the header comes first, as string 0. The header set below
    // replaces any message passed with an empty key.
    std::map<std::string, std::string> all = messages;
    all[""] = "Content-Type: text/plain; charset=UTF-8\n";
    // The header counts as a string, so a file of two messages has n = 3 and its strings are
    // numbered 0 to 2.
    const std::uint32_t n = std::uint32_t(all.size());
    std::string out;
    auto word = [&](std::uint32_t v) {
        // Swapping the host's bytes gives big-endian words only on a little-endian host.
        if (bigEndian) v = (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
        out.append(reinterpret_cast<const char*>(&v), 4);
    };
    // Seven words of header take 28 bytes, then each table has 8 bytes per string, a length and an
    // offset. With one message n is 2, the tables start at 28 and 44, and the strings at 60.
    const std::uint32_t ids = 28, strs = ids + 8 * n;
    std::uint32_t at = strs + 8 * n;
    word(0x950412de);
    word(0);
    word(n);
    word(ids);
    word(strs);
    // The last two header words give the size and place of the optional hash table, which is left
    // empty here.
    word(0);
    word(at);
    std::string pool;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> idTable, strTable;
    for (auto& [k, v] : all) {
        // The offset counts from the start of the file and is taken before the string is appended.
        // The length leaves out the closing NUL, though the pool holds it.
        idTable.push_back({std::uint32_t(k.size()), at + std::uint32_t(pool.size())});
        pool += k + '\0';
    }
    // Walking the same map again keeps entry i of both tables on the same message, and puts the
    // last translation at the very end of the file.
    for (auto& [k, v] : all) {
        strTable.push_back({std::uint32_t(v.size()), at + std::uint32_t(pool.size())});
        pool += v + '\0';
    }
    // Both tables must be written in full before the pool is appended, since the offsets assume
    // that it starts at `at`.
    for (auto& [len, off] : idTable) word(len), word(off);
    for (auto& [len, off] : strTable) word(len), word(off);
    return out + pool;
}

Catalogue german() {
    auto c = Catalogue::parseMo(moFile({
        {"Open door", "T\u00fcr \u00f6ffnen"},
        {"Point: {0}", "Punkte: {0}"},
        {"Seats {0}   Top speed {1} km/h\nHandling {2}/{3}", "{0} Sitze, bis {1} km/h\nHandling {2}/{3}"},
        {"{0} of {1}", "{1} hat {0}"},  // placeholders in another order
        {"You are already login!", "Du bist bereits angemeldet!"},
        {"Untranslated", ""},  // msgfmt keeps an empty msgstr: shown in English
    }));
    EXPECT_TRUE(c) << c.error();
    return std::move(*c);
}

// A placeholder stands for digits only, so "Point: 0" matches and "Point: x" does not. For "3 of
// 7", {0} is 3 and {1} is 7, and "{1} hat {0}" gives "7 hat 3". Letter case and trailing spaces
// count.
TEST(Catalogue, TextsFindTheirTranslationByTheRules) {
    const Catalogue de = german();
    struct Case {
        const char* text;
        const char* shown;
    } cases[] = {
        {"Open door", "T\u00fcr \u00f6ffnen"},
        {"Point: 0", "Punkte: 0"},
        {"Point: 123456", "Punkte: 123456"},
        {"Seats 26   Top speed 73 km/h\nHandling 1/4", "26 Sitze, bis 73 km/h\nHandling 1/4"},
        {"3 of 7", "7 hat 3"},
        // A line of the player's own beside a translated one: each line on its own.
        {"Kai_07\nYou are already login!", "Kai_07\nDu bist bereits angemeldet!"},
        {"Open door\nOpen door", "T\u00fcr \u00f6ffnen\nT\u00fcr \u00f6ffnen"},
        // Not in the catalogue, or empty there: the text as written.
        {"Untranslated", "Untranslated"},
        {"Point: x", "Point: x"},
        {"open door", "open door"},
        {"Open door ", "Open door "},
        {"42", "42"},
        {"", ""},
        {"a\nb", "a\nb"},
    };
    // The same buffer goes to every call, so each case also runs with whatever the one before left
    // in it.
    std::string scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(de.translate(c.text, scratch), c.shown);
    }
    std::string_view found;
    EXPECT_TRUE(de.find("Open door", found));
    EXPECT_FALSE(de.find("", found)) << "the header is no message";
    // Six counts the patterns and the message with the empty translation, but not the header.
    EXPECT_EQ(de.size(), 6u);
}

TEST(Catalogue, ReadsEitherByteOrderAndRefusesBrokenFiles) {
    auto big = Catalogue::parseMo(moFile({{"Yes", "Ja"}}, true));
    ASSERT_TRUE(big) << big.error();
    std::string scratch;
    EXPECT_EQ(big->translate("Yes", scratch), "Ja");

    // The strings are the header, "No" and "Yes", so the id table is at 28, the translation table
    // at 52 and the pool at 76, and the file has 133 bytes.
    const std::string good = moFile({{"Yes", "Ja"}, {"No", "Nein"}});
    // Overwrites one word in host order, the order `good` is written in, and leaves `good` itself
    // as it was.
    auto patched = [&](std::size_t at, std::uint32_t v) {
        std::string s = good;
        std::memcpy(s.data() + at, &v, 4);
        return s;
    };
    // Each case breaks one thing. A table offset of 0xFFFFFFF0 plus 24 bytes would wrap round to 8
    // in 32 bits, yet must be refused. An offset equal to the file size is refused even for the
    // empty string 0, because its NUL would lie outside.
    struct Case {
        std::string bytes;
        const char* why;
    } cases[] = {
        {"", "too short"},
        {good.substr(0, 27), "too short"},
        {patched(0, 0x12345678), "bad magic number"},
        {patched(4, 2u << 16), "unknown .mo revision 2"},
        {patched(8, 1000000), "tables run past the end"},
        {patched(12, 0xFFFFFFF0u), "tables run past the end"},
        {patched(28 + 4, std::uint32_t(good.size())), "string 0 runs past the end"},
        {patched(28 + 8, 200), "string 1 runs past the end"},             // a length past the file
        {good.substr(0, good.size() - 1), "string 2 runs past the end"},  // the last NUL cut off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        auto r = Catalogue::parseMo(c.bytes);
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().find(c.why), std::string::npos) << r.error();
    }
    auto missing = Catalogue::readMo("/nonexistent/busline.mo");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("/nonexistent/busline.mo"), std::string::npos) << missing.error();
}

// Preferences are tried in order, and the first whose language is on offer wins. "C" and "POSIX"
// name no language and are passed over, and English is the answer when nothing fits.
TEST(Catalogue, TheSystemLocalePicksTheLanguage) {
    struct Case {
        std::vector<std::string> preferred;
        const char* picked;
    } cases[] = {
        {{}, "en"},
        {{"C"}, "en"},
        {{"POSIX", "de_DE.UTF-8"}, "de"},
        {{"de_AT.UTF-8@euro"}, "de"},
        {{"pt_BR"}, "pt_BR"},
        {{"pt-br"}, "pt_BR"},
        {{"pt_PT"}, "pt_BR"},  // the same language, another region
        {{"fr_FR", "ru_RU"}, "ru"},
        {{"fr_FR", "it"}, "en"},
        {{"ar_EG"}, "ar"},
        {{"hi_IN.UTF-8"}, "hi"},
        {{"en_GB", "de"}, "en"},
        {{"es_MX"}, "es"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.preferred));
        EXPECT_EQ(pickLanguage(c.preferred), c.picked);
    }
    // This has to stop the test on null, as the next line reads through the pointer.
    ASSERT_NE(findLanguage("ar"), nullptr);
    EXPECT_TRUE(findLanguage("ar")->rightToLeft);
    EXPECT_EQ(findLanguage("xx"), nullptr);
}

TEST(Catalogue, LanguagesSwitchAndKeepTheLastGoodOne) {
    std::vector<std::string> read;
    // The loader notes each code it is asked for, which shows when a catalogue is really read. It
    // fails for "ru", and its answer for "Yes" tells German from the rest.
    Languages langs([&](std::string_view code) -> Result<Catalogue> {
        read.emplace_back(code);
        if (code == "ru") return fail("cannot read ru/busline.mo");
        return Catalogue::parseMo(moFile({{"Yes", code == "de" ? "Ja" : "S\u00ed"}}));
    });
    std::string scratch;
    EXPECT_EQ(langs.translate("Yes", scratch), "Yes");
    ASSERT_TRUE(langs.use("de"));
    EXPECT_EQ(langs.translate("Yes", scratch), "Ja");
    auto bad = langs.use("ru");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().find("ru/busline.mo"), std::string::npos);
    EXPECT_EQ(langs.current().code, "de") << "a catalogue that cannot be read changes nothing";
    // The unknown code is refused before the loader runs, since it does not turn up in `read`
    // below.
    ASSERT_FALSE(langs.use("klingon"));
    ASSERT_TRUE(langs.use("es"));
    EXPECT_EQ(langs.translate("Yes", scratch), "S\u00ed");
    ASSERT_TRUE(langs.use("de"));
    ASSERT_TRUE(langs.use("en"));
    EXPECT_EQ(langs.translate("Yes", scratch), "Yes");
    EXPECT_EQ(read, (std::vector<std::string>{"de", "ru", "es"}))
        << "each catalogue is read once; English needs none";
    langs.setSystemDefault("pt-BR");
    EXPECT_EQ(langs.systemDefault(), "pt_BR");
}

}  // namespace
