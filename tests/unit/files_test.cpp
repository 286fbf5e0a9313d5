// SPDX-License-Identifier: MIT
// The platform file layer on real files: opening (never creating), the way
// typed names are found (separators, letter case, the PC character set), the files
// that are refused, and the PC character set itself.
#include "base/files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/cp437.h"
#include "tests/support/catalog_error.h"
#include "tests/support/temp_dir.h"

using namespace zortools;
using ::testing::HasSubstr;
using zortools::testing::catalog_error;
using zortools::testing::read_file;
using zortools::testing::TempDir;
using zortools::testing::write_file;

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the characters one for one with no terminating zero, so the result compares directly with
// what read_file returns.
Bytes text_bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// All the bytes of an open file.
std::string contents(const File& file) {
    // The buffer starts at the full file size, and the count returned by read_some then trims it,
    // so a short read cannot leave trailing zero bytes in the text.
    std::string text(file.size(), '\0');
    text.resize(file.read_some(0, reinterpret_cast<uint8_t*>(text.data()), text.size()));
    return text;
}

// The names in a directory, to show that nothing was created.
std::vector<std::string> names_in(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator promises no order, so the names are sorted to compare equal with the
    // expected lists.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(OpenReadWrite, MissingFileIsAnErrorNamingItAndItsDirectoryAndNothingIsCreated) {
    TempDir dir;
    // Neither access mode may create the file, so both run against the same empty directory, which
    // must still be empty after the loop.
    for (const Access access : {Access::READ_WRITE, Access::READ_ONLY}) {
        try {
            open_file(dir / "NEW.DAT", access);
            // ADD_FAILURE records the failure without throwing, so the catch below does not
            // swallow it and the loop goes on to the next mode.
            ADD_FAILURE() << "a missing file was opened";
        } catch (const MissingFile& e) {
            EXPECT_EQ(e.path, dir / "NEW.DAT");
            // The expected directory is in canonical form, with symbolic links resolved, because
            // the temporary directory may itself be reached through a link.
            EXPECT_EQ(e.directory, fs::canonical(dir.path()).string());
            // Both flags are false for the plain case: the directory exists and the name is not a
            // link, the file simply is not there.
            EXPECT_FALSE(e.no_directory);
            EXPECT_FALSE(e.dangling_link);
            EXPECT_THAT(e.what(), HasSubstr(dir / "NEW.DAT"));
        }
    }
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(OpenReadWrite, SymbolicLinkToNothingIsRefusedAndItsTargetNotCreated) {
    TempDir dir;
    // The first argument is the target and the second the link, so BOOKS.DAT points to GONE.DAT,
    // which does not exist. An open that creates files would follow the link and make GONE.DAT.
    fs::create_symlink(dir / "GONE.DAT", dir / "BOOKS.DAT");
    try {
        open_read_write(dir / "BOOKS.DAT");
        ADD_FAILURE() << "a link to nothing was opened";
    } catch (const MissingFile& e) {
        EXPECT_TRUE(e.dangling_link);
        EXPECT_THAT(e.what(), HasSubstr("symbolic link"));
    }
    EXPECT_FALSE(fs::exists(dir / "GONE.DAT"));
    // The link itself must survive; a directory listing shows it even though its target is
    // missing.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"BOOKS.DAT"});
}

TEST(OpenReadOnly, ReadOnlyFileIsOpenedForReading) {
    TempDir dir;
    write_file(dir / "BOOKS.DAT", text_bytes("keep"));
    // Mode 0444 has no write bit, which open_read_write refuses further down, but reading needs
    // none. The lower-case name below also checks that the search by letter case works for
    // READ_ONLY.
    fs::permissions(dir / "BOOKS.DAT", fs::perms(0444));
    EXPECT_EQ(contents(open_file(dir / "books.dat", Access::READ_ONLY)), "keep");
}

TEST(OpenReadWrite, ReadsAndWritesExactBytesAtAnOffset) {
    TempDir dir;
    write_file(dir / "F.DAT", text_bytes("0123456789"));
    const File file = open_read_write(dir / "F.DAT");
    const uint8_t put[] = {'a', 'b', 'c'};
    // Three bytes at offset 4 replace "456" in place; the bytes after them stay and the length
    // remains 10.
    file.write_all(4, put, sizeof put);
    EXPECT_EQ(read_file(dir / "F.DAT"), text_bytes("0123abc789"));

    uint8_t got[8] = {};
    // Eight bytes are asked for at offset 6 of a 10-byte file, so 10 - 6 = 4 come back.
    EXPECT_EQ(file.read_some(6, got, sizeof got), 4u);  // fewer at the end of the file
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 4), "c789");
    // Offset 10 is exactly the end of the file, which gives a count of zero and not an error.
    EXPECT_EQ(file.read_some(10, got, sizeof got), 0u);
    EXPECT_EQ(file.size(), 10u);
}

TEST(OpenReadWrite, BackslashAndSlashBothSeparateDirectories) {
    TempDir dir;
    fs::create_directories(dir.path() / "sub" / "deeper");
    write_file(dir / "sub/BOOKS.DAT", text_bytes("in sub"));
    write_file(dir / "sub/deeper/BOOKS.DAT", text_bytes("in deeper"));

    // The doubled backslash is one character in the name. The three opens cover a backslash alone
    // and both orders of mixing it with a slash.
    EXPECT_EQ(contents(open_read_write(dir / "sub\\BOOKS.DAT")), "in sub");
    EXPECT_EQ(contents(open_read_write(dir / "sub\\deeper/BOOKS.DAT")), "in deeper");
    EXPECT_EQ(contents(open_read_write(dir / "sub/deeper\\BOOKS.DAT")), "in deeper");
    EXPECT_EQ(resolve_name(dir / "sub\\deeper\\BOOKS.DAT"), dir / "sub/deeper/BOOKS.DAT");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"sub"});
}

TEST(OpenReadWrite, NameDifferingOnlyInLetterCaseFindsTheExistingFileComponentByComponent) {
    TempDir dir;
    fs::create_directory(dir.path() / "ZOR");
    write_file(dir / "ZOR/BOOKS.DAT", text_bytes("the catalog"));

    // Each component is matched in the directory already found: zor becomes ZOR, then books.dat is
    // looked for inside ZOR and becomes BOOKS.DAT.
    EXPECT_EQ(resolve_name(dir / "zor/books.dat"), dir / "ZOR/BOOKS.DAT");
    const File file = open_read_write(dir / "zor/books.dat");
    EXPECT_EQ(file.path(), dir / "ZOR/BOOKS.DAT");
    EXPECT_EQ(contents(file), "the catalog");
    EXPECT_EQ(contents(open_read_write(dir / "Zor\\Books.Dat")), "the catalog");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"ZOR"});
    EXPECT_EQ(names_in(dir.path() / "ZOR"), std::vector<std::string>{"BOOKS.DAT"});

    // A file missing under every case is looked for as typed, in the directory found.
    try {
        open_read_write(dir / "zor/New.Set");
        ADD_FAILURE() << "a missing file was opened";
    } catch (const MissingFile& e) {
        // The directory part takes its real spelling while the last part keeps the typed one, so
        // zor/New.Set is reported as ZOR/New.Set.
        EXPECT_EQ(e.path, dir / "ZOR/New.Set");
    }
    EXPECT_EQ(names_in(dir.path() / "ZOR"), std::vector<std::string>{"BOOKS.DAT"});
}

TEST(OpenReadWrite, ExactNameWinsOverCaseVariants) {
    TempDir dir;
    // The three names must be separate files, so this needs a file system that tells letter case
    // apart.
    write_file(dir / "BOOKS.DAT", text_bytes("upper"));
    write_file(dir / "books.dat", text_bytes("lower"));
    write_file(dir / "Books.dat", text_bytes("exact"));
    EXPECT_EQ(contents(open_read_write(dir / "Books.dat")), "exact");
    EXPECT_EQ(contents(open_read_write(dir / "books.dat")), "lower");
}

TEST(OpenReadWrite, SeveralCaseVariantsAreAnErrorNamingThemAll) {
    TempDir dir;
    write_file(dir / "BOOKS.DAT", text_bytes("upper"));
    write_file(dir / "books.dat", text_bytes("lower"));
    // Books.dat matches both files when case is ignored and neither exactly, so there is no ground
    // for choosing one, and the message has to list both.
    const std::string message = catalog_error([&] { open_read_write(dir / "Books.dat"); });
    EXPECT_THAT(message, HasSubstr(dir / "BOOKS.DAT"));
    EXPECT_THAT(message, HasSubstr(dir / "books.dat"));
    EXPECT_FALSE(fs::exists(dir / "Books.dat"));

    // The same among directories.
    fs::create_directory(dir.path() / "ZOR");
    fs::create_directory(dir.path() / "zor");
    // The ambiguity lies in the directory part. X.DAT exists in neither directory, yet the message
    // must name the two directories.
    const std::string directories = catalog_error([&] { open_read_write(dir / "Zor/X.DAT"); });
    EXPECT_THAT(directories, HasSubstr(dir / "ZOR"));
    EXPECT_THAT(directories, HasSubstr(dir / "zor"));
}

TEST(OpenReadWrite, FileWithoutWriteBitsIsRefusedAsReadOnlyEvenForRoot) {
    // None of these modes has a write bit. Root can open such files for writing regardless of
    // mode, so the refusal has to rest on the mode bits and not on a failed open.
    for (const fs::perms mode : {fs::perms(0444), fs::perms(0400), fs::perms(0000)}) {
        TempDir dir;
        write_file(dir / "BOOKS.DAT", text_bytes("keep"));
        fs::permissions(dir / "BOOKS.DAT", mode);
        const std::string message = catalog_error([&] { open_read_write(dir / "BOOKS.DAT"); });
        EXPECT_THAT(message, HasSubstr("read-only"));
        EXPECT_THAT(message, HasSubstr(dir / "BOOKS.DAT"));
        // An ordinary user cannot read a file with mode 0000, so the owner's read bit is added
        // before the contents are checked.
        fs::permissions(dir / "BOOKS.DAT", fs::perms::owner_read, fs::perm_options::add);
        EXPECT_EQ(read_file(dir / "BOOKS.DAT"), text_bytes("keep"));
    }
}

TEST(OpenReadWrite, FileWithAnyWriteBitIsOpened) {
    // The write bit moves from the owner (0644) to the group (0464) to others (0446).
    for (const fs::perms mode : {fs::perms(0644), fs::perms(0464), fs::perms(0446)}) {
        TempDir dir;
        write_file(dir / "BOOKS.DAT", text_bytes("open me"));
        fs::permissions(dir / "BOOKS.DAT", mode);
        EXPECT_EQ(contents(open_read_write(dir / "BOOKS.DAT")), "open me")
            << static_cast<int>(mode);
    }
}

TEST(OpenReadWrite, DirectoryGivenAsTheFileIsRefused) {
    TempDir dir;
    // The name is found, so the refusal has to come from the kind of entry it is.
    fs::create_directory(dir.path() / "BOOKS.DAT");
    const std::string message = catalog_error([&] { open_read_write(dir / "BOOKS.DAT"); });
    EXPECT_THAT(message, HasSubstr(dir / "BOOKS.DAT"));
    EXPECT_THAT(message, HasSubstr("not a plain file"));
}

TEST(OpenReadWrite, MissingDirectoryIsAnErrorNamingThePathAndTheReason) {
    TempDir dir;
    const std::string message = catalog_error([&] { open_read_write(dir / "nowhere/BOOKS.DAT"); });
    EXPECT_THAT(message, HasSubstr(dir / "nowhere/BOOKS.DAT"));
    EXPECT_THAT(message, HasSubstr("there is no directory"));
    // The missing directory must not be made on the way to the file either.
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST(OpenReadWrite, EmptyNameIsRefusedAndNothingIsMade) {
    TempDir dir;
    const std::filesystem::path was = std::filesystem::current_path();
    // A file made by mistake from an empty name would most likely land in the current directory,
    // so the test moves into an empty one that it can inspect.
    std::filesystem::current_path(dir.path());
    EXPECT_EQ(catalog_error([] { open_read_write(""); }), "cannot open a file without a name");
    // The current directory belongs to the whole process, so it is put back for the tests that
    // follow.
    std::filesystem::current_path(was);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(ResolveName, BytesAbove127AreThePcCharacterSetAndBecomeUtf8) {
    TempDir dir;
    // Byte 0x82 is é, which is C3 A9 in UTF-8. No such file exists yet, so the name is translated
    // even when nothing matches.
    EXPECT_EQ(resolve_name(dir / "CAF\x82.DAT"), dir / "CAF\xC3\xA9.DAT");
    EXPECT_EQ(resolve_name("\x8E\x99\x9A"), "\xC3\x84\xC3\x96\xC3\x9C");  // ÄÖÜ
    EXPECT_EQ(resolve_name("plain/name.dat"), "plain/name.dat");

    write_file(dir / "CAF\xC3\xA9.DAT", text_bytes("caf\xC3\xA9"));
    // The name typed in PC bytes finds the file stored under its UTF-8 name, and path() reports
    // the stored spelling.
    const File file = open_read_write(dir / "CAF\x82.DAT");
    EXPECT_EQ(file.path(), dir / "CAF\xC3\xA9.DAT");
}

TEST(Cp437, ShowsThePcGlyphs) {
    // Byte 0 shows as a space, while 1 and 127 show as glyphs and not as control characters. 128
    // and 255 are the ends of the upper half.
    const std::pair<int, char32_t> cases[] = {
        {0, U' '},        {1, U'\u263A'},   {65, U'A'},       {127, U'\u2302'},
        {128, U'\u00C7'}, {130, U'\u00E9'}, {176, U'\u2591'}, {177, U'\u2592'},
        {178, U'\u2593'}, {219, U'\u2588'}, {225, U'\u00DF'}, {255, U'\u00A0'},
    };
    for (const auto& [byte, unicode] : cases) {
        EXPECT_EQ(cp437_to_unicode(static_cast<uint8_t>(byte)), unicode) << byte;
    }
    // 0xB1 is 177, which becomes U+2592 and so three UTF-8 bytes, while the ASCII letters around
    // it stay single bytes.
    EXPECT_EQ(cp437_to_utf8("A\xB1z"), "A\xE2\x96\x92z");
}

TEST(Cp437, BytesFrom128To255RoundTripThroughUnicodeAndUtf8) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int byte = 128; byte <= 255; ++byte) {
        const auto b = static_cast<uint8_t>(byte);
        EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(b)), b) << byte;
        const std::string text(1, static_cast<char>(b));
        EXPECT_EQ(utf8_to_cp437(cp437_to_utf8(text)), text) << byte;
    }
    std::string all;
    // Byte 0 is left out because it becomes a space, as byte 32 does, and so cannot be told apart
    // on the way back.
    for (int byte = 1; byte <= 255; ++byte) all += static_cast<char>(byte);
    EXPECT_EQ(utf8_to_cp437(cp437_to_utf8(all)), all);
}

TEST(Cp437, CharactersTheSetLacksBecomeQuestionMarks) {
    EXPECT_EQ(unicode_to_cp437(U'\u20AC'), std::nullopt);  // the euro sign
    // The literal is split because b is a hexadecimal digit and would otherwise be read as part of
    // the escape. The three bytes of the euro sign give one question mark, not three.
    EXPECT_EQ(utf8_to_cp437("a\xE2\x82\xAC"
                            "b"),
              "a?b");
    EXPECT_EQ(utf8_to_cp437("\xC3\xA9t\xC3\xA9"), "\x82t\x82");
    // 0xC3 opens a two-byte sequence whose second byte is absent, and the lone byte still yields
    // one question mark.
    EXPECT_EQ(utf8_to_cp437("x\xC3"), "x?");  // cut short
}
