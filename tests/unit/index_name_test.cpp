// SPDX-License-Identifier: MIT
// The name of a catalog's index for one line, and the file the kit makes of it.
#include "twinpurge/index_name.h"

#include <gtest/gtest.h>

#include "indexkit/indexkit.h"

using namespace zortools;

namespace {

struct IndexNameCase {
    std::string catalog;
    int line;
    std::string index;
    std::string file;
};

TEST(IndexName, FollowsTheCatalogApplicationsNamingOfIndexes) {
    const IndexNameCase cases[] = {
        {"BOOKS", 5, "BOOKSX05", "BOOKSX05.NDX"},
        {"C:\\LIB\\books", 12, "C:\\LIB\\booksX12", "C:\\LIB\\BOOKSX12.NDX"},
        {"AB", 1, "ABXXXX01", "ABXXXX01.NDX"},
        {"LIBRARY", 3, "LIBRAR03", "LIBRAR03.NDX"},
        {"CATALOG1", 21, "CATALO21", "CATALO21.NDX"},
        {"A:BOOKS", 2, "A:BOOK02", "A:BOOK02.NDX"},  // the drive is part of the base name
        {"MY BOOKS", 1, "MY BOO01", "MYBOO01.NDX"},
        // A full stop in a directory says nothing of the file's own name.
        {"C:\\CAT.OLD\\BOOKS", 1, "C:\\CAT.OLD\\BOOKSX01", "C:\\CAT.OLD\\BOOKSX01.NDX"},
        {"", 7, "XXXXXX07", "XXXXXX07.NDX"},
        // On this system "/" separates directories too.
        {"cats/old/BOOKS", 5, "cats/old/BOOKSX05", "CATS/OLD/BOOKSX05.NDX"},
        {"/home/ann/zor/library", 10, "/home/ann/zor/librar10", "/HOME/ANN/ZOR/LIBRAR10.NDX"},
        {"zor\\old/BOOKS", 4, "zor\\old/BOOKSX04", "ZOR\\OLD/BOOKSX04.NDX"},
        {"../zor/BOOKS", 4, "../zor/BOOKSX04", "../ZOR/BOOKSX04.NDX"},
        {"./x", 2, "./xXXXXX02", "./XXXXXX02.NDX"},
        {"v1.2\\books", 3, "v1.2\\booksX03", "V1.2\\BOOKSX03.NDX"},
        // A full stop in the base name leaves the name as it is.
        {"A.B", 1, "A.BXXX01", "A.BXXX01"},
        {"../old.v1", 6, "../old.v106", "../OLD.V106"},
        {"cats/", 9, "cats/XXXXXX09", "CATS/XXXXXX09.NDX"},
        // Nothing behind the last separator is a path: 8 characters fit.
        {"dir.v2/ABCDEFGH", 1, "dir.v2/ABCDEF01", "DIR.V2/ABCDEF01.NDX"},
    };
    for (const IndexNameCase& c : cases) {
        SCOPED_TRACE(c.catalog);
        const std::optional<std::string> index = index_name(c.catalog, c.line);
        ASSERT_TRUE(index.has_value());
        EXPECT_EQ(*index, c.index);
        EXPECT_EQ(indexkit::index_file_name(*index), c.file);
    }
}

TEST(IndexName, NoneForABaseNameLongerThanEight) {
    EXPECT_FALSE(index_name("CATALOG12", 1).has_value());
    EXPECT_FALSE(index_name("C:\\ZOR\\LONGCATALOG", 3).has_value());
    EXPECT_FALSE(index_name("zor/collection", 3).has_value());
    // Only the base name counts, not the path.
    EXPECT_TRUE(index_name("a/very/long/directory/BOOKS", 3).has_value());
    EXPECT_EQ(base_name("zor\\old/BOOKS"), "BOOKS");
}

}  // namespace
