// SPDX-License-Identifier: MIT
// libFuzzer target: any bytes opened as an index and searched. The input is
// a cache choice (byte 0), a count of search keys (byte 1), the keys (each a
// length byte and its bytes) and then the file. Whatever the bytes, the kit
// must answer with a status of its tables, and a damage report exactly with
// STATUS_DAMAGED, never crash or hang.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "indexkit/indexkit.h"
#include "indexkit/test_hooks.h"

using namespace zortools::indexkit;

namespace {

// The file lives alone in a directory of its own, named in capitals so that
// the kit's name rule finds it at once. The name is never freed: the exit
// handler that removes the directory needs it after static objects are gone.
const std::string& directory() {
    static const std::string* path = [] {
        auto* made = new std::string("/tmp/ZORFUZZ" + std::to_string(::getpid()));
        ::mkdir(made->c_str(), 0700);
        std::atexit([] {
            ::unlink((directory() + "/F.NDX").c_str());
            ::rmdir(directory().c_str());
        });
        return made;
    }();
    return *path;
}

void check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    test_hooks::reset_kit();
    set_cache_blocks(data[0] % 2 == 0 ? DEFAULT_CACHE_BLOCKS : 4);

    std::vector<std::string> searches;
    size_t at = 2;
    for (int n = data[1] % 8; n > 0 && at < size; --n) {
        const size_t wanted = data[at++] % 40;
        const size_t length = std::min<size_t>(wanted, size - at);
        searches.emplace_back(reinterpret_cast<const char*>(data + at), length);
        at += length;
    }
    const int fd = ::open((directory() + "/F.NDX").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return 0;
    const bool written = ::write(fd, data + at, size - at) == static_cast<ssize_t>(size - at);
    ::close(fd);
    if (!written) return 0;

    const IndexOpen opened = index_open(directory() + "/f");
    check(opened.status == STATUS_OK || opened.status == STATUS_NOT_INDEX);
    if (opened.status != STATUS_OK) return 0;
    for (int pass = 0; pass < 2; ++pass) {  // from the file, then from the cache
        for (const std::string& search : searches) {
            std::string key = search;
            double record = -1;
            const int16_t status = key_seek(opened.handle, key, record);
            check(status == STATUS_OK || status == STATUS_NOT_FOUND ||
                  status == STATUS_EMPTY_INDEX || status == STATUS_KEY_TOO_LONG ||
                  status == STATUS_DAMAGED);
            // A damaged index says where and why; no other status does.
            const std::string report = damage_report(opened.handle);
            check((status == STATUS_DAMAGED) == !report.empty());
            if (status != STATUS_OK) {
                check(key == search && record == -1);
            } else if (opened.key_type != KEY_TYPE_NUMERIC) {
                check(key.size() == static_cast<size_t>(opened.key_length));
                check(std::memcmp(key.data(), search.data(), search.size()) == 0);
            }
        }
    }
    check(index_close(opened.handle) == STATUS_OK);
    return 0;
}
