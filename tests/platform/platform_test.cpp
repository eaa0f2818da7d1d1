// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dynamic_library.h"
#include "platform/named_mutex.h"
#include "platform/owner_only.h"
#include "platform/secret_protection.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvel {
namespace {

// Checks the platform services against the real system: secrets sealed with a key file, named
// locks, owner-only access, shared libraries, the MD5 digest and the hex digit parser. Tests that
// write files do so in a temporary folder and read permission bits back with stat. The secret and
// lock tests put several objects over one path, because what the first writes or holds must be
// seen by the next.
TEST(SecretProtection, RoundTripsAndRefusesForeignText) {
    test::TempDir dir;
    // Neither the key nor its cfg folder exists yet; both are there by the time the mode is read
    // below.
    SecretProtector protector(dir / "cfg/secret.key");
    const std::string secret = "pass'word 密码";
    const std::string stored = protector.protect(secret);
    EXPECT_EQ(stored.find("pass"), std::string::npos);
    EXPECT_EQ(protector.unprotect(stored), secret);
    EXPECT_NE(protector.protect(secret), stored) << "a fresh nonce every time";

    struct stat st {};
    ASSERT_EQ(::stat((dir / "cfg/secret.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Clear text remembered before, Base64 that is not ours, and another user's key.
    EXPECT_FALSE(protector.unprotect("123456"));
    EXPECT_FALSE(protector.unprotect(""));
    EXPECT_FALSE(protector.unprotect("aGDyfC4hg91ruPR="));
    // Gets a key of its own, so text sealed under the first key must be refused.
    SecretProtector other(dir / "other.key");
    EXPECT_FALSE(other.unprotect(stored));
    // A second protector on the same key file (the next start) reads what the first wrote.
    EXPECT_EQ(SecretProtector(dir / "cfg/secret.key").unprotect(stored), secret);
}

// A damaged key must raise SecretError, unlike foreign text under a good key, which only gives an
// empty result.
TEST(SecretProtection, RefusesAKeyFileItCannotUse) {
    struct Case {
        const char* name;
        void (*make)(const std::filesystem::path& key);
    };
    // The short and long files lie one byte to each side of 32, so a length check that is off by
    // one either way is caught.
    const Case cases[] = {
        {"dangling link",
         [](const std::filesystem::path& key) {
             std::filesystem::create_symlink(key.parent_path() / "gone", key);
         }},
        {"folder", [](const std::filesystem::path& key) { std::filesystem::create_directories(key); }},
        {"empty file", [](const std::filesystem::path& key) { test::writeFile(key, ""); }},
        {"short file", [](const std::filesystem::path& key) { test::writeFile(key, std::string(31, 'k')); }},
        {"long file", [](const std::filesystem::path& key) { test::writeFile(key, std::string(33, 'k')); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto keyFile = dir / "secret.key";
        c.make(keyFile);
        const SecretProtector protector(keyFile);
        // The second attempt shows that the first failure left no usable key behind, neither on
        // disk nor in the object.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // Written out instead of EXPECT_THROW because the message is examined too: it must
            // name the key file and tell the operator to remove it.
            try {
                protector.protect("123456");
                ADD_FAILURE() << "protected with a key it could not read";
            } catch (const SecretError& e) {
                EXPECT_NE(std::string(e.what()).find(keyFile.string()), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find("remove it"), std::string::npos) << e.what();
            }
            EXPECT_THROW(protector.unprotect("aGDyfC4hg91ruPR="), SecretError);
        }
        // The broken file is the operator's to mend: it is neither replaced nor removed.
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(keyFile)));
    }
}

TEST(NamedMutex, SecondHolderIsRefusedUntilTheFirstLetsGo) {
    test::TempDir dir;
    NamedMutex first = NamedMutex::tryAcquire("MyAppUniqueMutexName", dir.path());
    ASSERT_TRUE(first.isHeld());
    // Refused even within the same process: the lock belongs to the object that took it, not to
    // the process.
    EXPECT_FALSE(NamedMutex::tryAcquire("MyAppUniqueMutexName", dir.path()).isHeld());
    EXPECT_TRUE(NamedMutex::tryAcquire("AnotherName", dir.path()).isHeld());
    // Assigning an empty mutex lets go of the lock while the variable lives on, so the next
    // attempt succeeds.
    first = NamedMutex();
    EXPECT_TRUE(NamedMutex::tryAcquire("MyAppUniqueMutexName", dir.path()).isHeld());
    // A lock folder that cannot exist (below a plain file) counts as "already running".
    test::writeFile(dir / "plain", "x");
    EXPECT_FALSE(NamedMutex::tryAcquire("x", dir / "plain/sub").isHeld());
}

TEST(OwnerOnly, FilesReadableByOthersAreTightenedAndALeakyKeyFileIsNamed) {
    test::TempDir folder;
    const auto database = folder / "vela.db";
    const auto logs = folder / "log";
    test::writeFile(database, "x");
    std::filesystem::create_directories(logs);
    ::chmod(database.c_str(), 0644);
    ::chmod(logs.c_str(), 0755);
    // The result lists the paths that were changed, in the order given; the missing one is passed
    // over without an error. Only group and other bits go: 0644 becomes 0600 and 0755 becomes
    // 0700.
    EXPECT_EQ(removeOthersAccess({database, logs, folder / "missing"}),
              (std::vector<std::filesystem::path>{database, logs}));
    struct stat info {};
    ASSERT_EQ(::stat(database.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(logs.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(removeOthersAccess({database}).empty()) << "already the owner's alone";

    const auto key = folder / "secret.key";
    test::writeFile(key, "k");
    ::chmod(key.c_str(), 0600);
    // An empty string means there is nothing to warn about; otherwise the text contains the key's
    // path.
    EXPECT_EQ(othersAccessWarning(key), "");
    ::chmod(key.c_str(), 0644);
    EXPECT_NE(othersAccessWarning(key).find(key.string()), std::string::npos);
}

TEST(NamedMutex, TheLockFolderWithoutARuntimeFolderIsTheUsersOwn) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Copied before unsetenv, after which the pointer from getenv may no longer be valid.
    const std::string saved = runtime ? runtime : "";
    ::unsetenv("XDG_RUNTIME_DIR");
    const auto folder = defaultLockDir();
    // Put back before the checks, so that a failing one cannot leave later tests without the
    // variable.
    if (!saved.empty()) {
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    }
    // Not the shared temp folder, where anybody could take the lock first.
    EXPECT_NE(folder, std::filesystem::temp_directory_path());
    // The folder must exist by now, since a missing one is refused, as the last check shows.
    EXPECT_TRUE(ownedPrivateFolder(folder)) << folder;

    test::TempDir shared;
    ::chmod(shared.path().c_str(), 0777);
    EXPECT_FALSE(ownedPrivateFolder(shared.path())) << "a folder others may write into";
    EXPECT_FALSE(ownedPrivateFolder(shared / "missing"));
}

TEST(DynamicLibrary, LoadsByNameAndReportsWhatIsMissing) {
    DynamicLibrary libc = DynamicLibrary::open("libc.so.6");
    ASSERT_TRUE(libc.isLoaded()) << libc.error();
    // A looked-up symbol carries no type, so the signature stated here must match the real one; a
    // wrong cast would still compile.
    auto strlenFn = libc.entry<std::size_t (*)(const char*)>("strlen");
    ASSERT_NE(strlenFn, nullptr);
    EXPECT_EQ(strlenFn("abc"), 3u);
    EXPECT_EQ(libc.symbol("NoSuchEntryPoint"), nullptr);

    DynamicLibrary missing = DynamicLibrary::open("libNoSuchLibrary.so");
    EXPECT_FALSE(missing.isLoaded());
    EXPECT_FALSE(missing.error().empty());
    // glibc's dlsym takes a null handle as a search through the whole process, which would find
    // strlen; a library that failed to load must answer null instead.
    EXPECT_EQ(missing.symbol("strlen"), nullptr);
}

} // namespace
} // namespace corvel

#include "platform/digest.h"

namespace corvel {
namespace {

// The comparison is exact, so the digest has to come as 32 lower-case digits, for empty input too.
TEST(Digest, Md5OfKnownTexts) {
    struct Case {
        std::string bytes;
        const char* hex;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"123456", "e10adc3949ba59abbe56e057f20f883e"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(md5Hex(c.bytes), c.hex) << c.bytes;
    }
}

} // namespace
} // namespace corvel

#include "platform/hex_digit.h"

#include <charconv>

namespace corvel {
namespace {

// Uses std::from_chars in base 16 as the reference: 'f' and 'F' give 15, while 'g' gives -1 from
// both.
TEST(HexDigit, AgreesWithTheStandardLibraryOnEveryByte) {
    // Bytes past ASCII included: a plate's UTF-8 or GBK bytes reach the same parsers.
    for (int byte = 0; byte < 256; ++byte) {
        // Where char is signed, bytes from 128 up turn negative here, which would expose a parser
        // that uses the character as an index.
        const char c = static_cast<char>(byte);
        int expected = -1;
        const auto [end, error] = std::from_chars(&c, &c + 1, expected, 16);
        // Whatever is not one complete hex digit is set to -1, the value hexDigitValue must return
        // for it.
        if (error != std::errc() || end != &c + 1) {
            expected = -1;
        }
        EXPECT_EQ(hexDigitValue(c), expected) << "byte " << byte;
    }
}

} // namespace
} // namespace corvel
