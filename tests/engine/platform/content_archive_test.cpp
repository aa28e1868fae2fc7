// The content layer: a folder and an Android-style archive serve the same files, refuse the same
// paths, and say clearly what is wrong with a damaged or foreign archive.
#include "engine/platform/content_archive.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tests/engine/platform/platform_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using engine::ContentFiles;

// Binary mode and a stream buffer iterator keep each byte, whitespace included. A file that cannot
// be opened gives an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Makes missing parent folders and replaces an existing file. The temporary stream closes at the
// end of the statement, so the next reader sees all the bytes.
void spit(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

/// Writes a zip of `entries` (name, bytes), stored uncompressed so a test can find and damage them.
void writeZip(const fs::path& file, const std::vector<std::pair<std::string, std::string>>& entries) {
    int err = 0;
    zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    for (auto& [name, bytes] : entries) {
        // The last argument, 0, leaves the buffer with the caller. libzip reads it only in
        // zip_close, so the bytes must live until then; the loop therefore binds references into
        // entries, not copies.
        zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
        const zip_int64_t i = zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE);
        ASSERT_GE(i, 0);
        zip_set_file_compression(z, zip_uint64_t(i), ZIP_CM_STORE, 0);
    }
    // Closing is what writes the archive to disk, so a failed write shows up here and not when the
    // entries are added.
    ASSERT_EQ(zip_close(z), 0);
}

// Records a failure with the reason and returns null, so callers assert on the pointer before they
// use it.
std::shared_ptr<const ContentFiles> openOk(const fs::path& where) {
    auto r = engine::openContent(where.string());
    EXPECT_TRUE(r) << r.error();
    return r ? *r : nullptr;
}

}  // namespace

TEST(ContentFiles, TheGamesContentReadsTheSameFromItsFolderAndItsArchive) {
    platform_test::TempDir tmp;
    const fs::path zip = tmp.path() / "content.zip";
    const std::string cmd =
        std::string(CONTENT_ARCHIVE_SCRIPT) + " " + BUSLINE_CONTENT_DIR + " " + zip.string() + " >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    auto folder = openOk(BUSLINE_CONTENT_DIR);
    auto archive = openOk(zip);
    ASSERT_TRUE(folder && archive);
    int files = 0;
    for (auto& e : fs::recursive_directory_iterator(BUSLINE_CONTENT_DIR)) {
        if (!e.is_regular_file()) continue;
        // Relative to the content root and with forward slashes, the one form of path that both
        // kinds of content accept.
        const std::string rel = fs::relative(e.path(), BUSLINE_CONTENT_DIR).generic_string();
        std::string a, b;
        // An empty error text means success; the tests here compare against it so that a failure
        // prints its reason.
        ASSERT_EQ(folder->read(rel, a).error(), "") << rel;
        ASSERT_EQ(archive->read(rel, b).error(), "") << rel;
        ASSERT_EQ(a, b) << rel;
        EXPECT_TRUE(archive->exists(rel)) << rel;
        ++files;
    }
    // Guards against a wrong or empty folder, where the loop would compare nothing and still pass.
    EXPECT_GT(files, 50);
    // The phone has no system fonts: the archive carries the UI font.
    std::string font;
    EXPECT_EQ(archive->read("fonts/DejaVuSans.ttf", font).error(), "");
    EXPECT_GT(font.size(), 100'000u);
    // The same files give the same archive, so it can be compared across builds.
    const fs::path again = tmp.path() / "again.zip";
    ASSERT_EQ(std::system((std::string(CONTENT_ARCHIVE_SCRIPT) + " " + BUSLINE_CONTENT_DIR + " " +
                           again.string() + " >/dev/null")
                              .c_str()),
              0);
    // Compared byte for byte, so a packing time or an unstable file order in the archive would
    // fail here.
    EXPECT_EQ(slurp(zip), slurp(again));
}

TEST(ContentFiles, PathsOutsideTheContentAreRefusedByBoth) {
    platform_test::TempDir tmp;
    // The secret really exists, beside the folder and beside assets/ in the archive. A path that
    // got out would therefore read "no" instead of just failing to find a file.
    spit(tmp.path() / "folder/scenes/A.json", "{}");
    spit(tmp.path() / "secret.txt", "no");
    writeZip(tmp.path() / "a.zip", {{"assets/scenes/A.json", "{}"}, {"secret.txt", "no"}});
    for (auto where : {tmp.path() / "folder", tmp.path() / "a.zip"}) {
        SCOPED_TRACE(where.string());
        auto c = openOk(where);
        ASSERT_TRUE(c);
        // Filled beforehand to show that a read replaces the old text on success and empties it on
        // failure.
        std::string out = "stale";
        EXPECT_EQ(c->read("scenes/A.json", out).error(), "");
        EXPECT_EQ(out, "{}");
        // Some of these, such as "scenes//A.json", name a real file once a file system tidies
        // them. An archive matches names literally, so refusing them in both keeps the two alike.
        for (const char* bad :
             {"", "/etc/passwd", "../secret.txt", "scenes/../../secret.txt", "scenes//A.json",
              "./scenes/A.json", "scenes/.", "scenes\\A.json", "scenes/"}) {
            SCOPED_TRACE(bad);
            out = "stale";
            auto r = c->read(bad, out);
            // The reason must be the refusal itself; a plain "not found" would mean the path had
            // been looked up.
            EXPECT_NE(r.error().find("refused path"), std::string::npos) << r.error();
            EXPECT_EQ(out, "");
            EXPECT_FALSE(c->exists(bad));
        }
        // A file that is not there is named with where it was looked for.
        auto r = c->read("scenes/Missing.json", out);
        // For the archive too, the place is the zip's own path followed by the content path, with
        // no assets/ in between.
        EXPECT_NE(r.error().find(where.string() + "/scenes/Missing.json"), std::string::npos) << r.error();
        EXPECT_FALSE(c->exists("scenes/Missing.json"));
    }
}

TEST(ContentFiles, AnArchiveThatCannotServeTheContentIsRefusedWithItsReason) {
    platform_test::TempDir tmp;
    const fs::path good = tmp.path() / "good.zip";
    // Stored uncompressed, the 4000 bytes make up most of the file, so cutting it in half ends
    // inside the entry and loses the zip directory at the end.
    writeZip(good, {{"assets/scenes/build.json", std::string(4000, 'x')}});
    const std::string whole = slurp(good);
    struct Case {
        const char* what;
        std::string bytes;
        const char* mustSay;
    };
    std::vector<Case> cases = {
        {"not a zip at all", "scenes = [\"Level1\"]\n", "Not a zip archive"},
        {"cut off half way", whole.substr(0, whole.size() / 2), "content archive"},
        {"empty file", "", "content archive"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path f = tmp.path() / "bad.zip";
        spit(f, c.bytes);
        auto r = engine::openContent(f.string());
        // Must hold before the reason is read, since only a failed result has one to check.
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().find(c.mustSay), std::string::npos) << r.error();
        EXPECT_NE(r.error().find(f.string()), std::string::npos) << r.error();
    }
    // A zip of the content's files, but not laid out as a package's assets/.
    writeZip(tmp.path() / "flat.zip", {{"scenes/build.json", "{}"}});
    auto flat = engine::openContent((tmp.path() / "flat.zip").string());
    ASSERT_FALSE(flat);
    EXPECT_NE(flat.error().find("no assets/ folder"), std::string::npos) << flat.error();
    auto none = engine::openContent((tmp.path() / "nowhere").string());
    ASSERT_FALSE(none);
    EXPECT_NE(none.error().find("no such folder or archive"), std::string::npos) << none.error();
}

TEST(ContentFiles, ADamagedEntryFailsItsReadAndLeavesTheOthersReadable) {
    platform_test::TempDir tmp;
    const fs::path f = tmp.path() / "damaged.zip";
    const std::string body(3000, 'a'), other = "{\"scenes\": []}";
    writeZip(f, {{"assets/scenes/Level1.json", body}, {"assets/scenes/build.json", other}});
    std::string bytes = slurp(f);
    // Finds the entry's data in the raw file, which works only because writeZip does not compress
    // it.
    const auto at = bytes.find(body);
    ASSERT_NE(at, std::string::npos);
    bytes[at + 1500] = 'b';  // one byte of the stored entry, the checksum left as it was
    spit(f, bytes);
    // The zip directory is untouched, so opening succeeds; the damage is noticed when the entry is
    // read.
    auto c = openOk(f);
    ASSERT_TRUE(c);
    std::string out;
    auto r = c->read("scenes/Level1.json", out);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("CRC"), std::string::npos) << r.error();
    EXPECT_NE(r.error().find("scenes/Level1.json"), std::string::npos) << r.error();
    // No partial text is handed out, even though the first 1500 bytes are intact.
    EXPECT_EQ(out, "");
    // Read through the same open archive, so the failed read must not have spoiled it for other
    // entries.
    EXPECT_EQ(c->read("scenes/build.json", out).error(), "");
    EXPECT_EQ(out, other);
}
