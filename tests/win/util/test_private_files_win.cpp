// The private folders of an elevated run, against the real security API (run
// under Wine, which stores and returns the access lists it is given but does
// not enforce them on files).
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/BinFile.h"
#include "util/Files.h"
#include "util/PrivateFiles_win.h"

namespace {

struct Ace {
    std::string sid;
    DWORD mask;
    BYTE flags;
};

std::string SidText(PSID sid) {
    char* text = nullptr;
    if (!ConvertSidToStringSidA(sid, &text)) return "";
    std::string s = text;
    LocalFree(text);
    return s;
}

std::vector<Ace> AllowedAces(PACL dacl) {
    std::vector<Ace> aces;
    ACL_SIZE_INFORMATION info = {};
    if (!dacl || !GetAclInformation(dacl, &info, sizeof info, AclSizeInformation)) return aces;
    for (DWORD i = 0; i < info.AceCount; ++i) {
        void* p = nullptr;
        if (!GetAce(dacl, i, &p)) continue;
        const auto* header = static_cast<ACE_HEADER*>(p);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            aces.push_back({"(not an allowing entry)", 0, header->AceFlags});
            continue;
        }
        auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(p);
        aces.push_back({SidText(&ace->SidStart), ace->Mask, header->AceFlags});
    }
    return aces;
}

std::string TempName(const char* what) {
    char dir[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, dir);
    return std::string(dir) + what + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(GetTickCount());
}

// An elevated run's folder: protected, Administrators (BA, S-1-5-32-544) and
// SYSTEM (S-1-5-18) with full access to it and what is made inside, and no
// entry for the user, whose unelevated programs are not to enter it. (Wine
// keeps no access list on files, so the descriptor the folder is made with is
// checked, not one read back from the file system.)
TEST(PrivateFolder, ElevatedRunGrantsAdministratorsAndSystemOnly) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    // (an owner and a group, which AccessCheck needs; the folder's own come from its maker)
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
        ("O:BAG:BA" + Files::PrivateFolderSddl(true, "S-1-5-21-1-2-3-1000")).c_str(), SDDL_REVISION_1, &sd, nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(sd, &control, &revision);
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << "the folder would inherit its parent's access";
    const std::vector<Ace> aces = AllowedAces(dacl);
    ASSERT_EQ(aces.size(), 2u);
    EXPECT_EQ(aces[0].sid, "S-1-5-32-544");
    EXPECT_EQ(aces[1].sid, "S-1-5-18");
    for (const Ace& a : aces) {
        EXPECT_EQ(a.mask & FILE_ALL_ACCESS, DWORD(FILE_ALL_ACCESS)) << a.sid;
        EXPECT_EQ(a.flags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE), OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)
            << a.sid;
    }

    // checked against a token whose Administrators group is for denying only
    // (an administrator's unelevated program), where this system makes one
    HANDLE own = nullptr, restricted = nullptr, impersonation = nullptr;
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins);
    SID_AND_ATTRIBUTES disable = {admins, 0};
    const bool made = OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &own) &&
                      CreateRestrictedToken(own, 0, 1, &disable, 0, nullptr, 0, nullptr, &restricted) &&
                      DuplicateToken(restricted, SecurityImpersonation, &impersonation);
    if (made) {
        GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
        PRIVILEGE_SET privileges = {};
        DWORD privilegesSize = sizeof privileges, granted = 0;
        BOOL allowed = TRUE;
        DWORD want = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | DELETE;
        MapGenericMask(&want, &mapping);
        ASSERT_TRUE(AccessCheck(sd, impersonation, want, &mapping, &privileges, &privilegesSize, &granted, &allowed))
            << "AccessCheck failed with " << GetLastError();
        EXPECT_FALSE(allowed) << "an unelevated program of the user may write into the folder";
    }
    if (impersonation) CloseHandle(impersonation);
    if (restricted) CloseHandle(restricted);
    if (own) CloseHandle(own);
    FreeSid(admins);
    LocalFree(sd);
    if (!made) GTEST_SKIP() << "this system makes no restricted token; the access list itself was checked";
}

// The agent runs as the user: its own folder has an entry for the user too.
TEST(PrivateFolder, UserRunAddsTheUser) {
    EXPECT_EQ(Files::PrivateFolderSddl(true, "S-1-5-21-1-2-3-1000"), "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)");
    EXPECT_EQ(Files::PrivateFolderSddl(false, "S-1-5-21-1-2-3-1000"),
              "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;FA;;;S-1-5-21-1-2-3-1000)");
}

// While held, the folder cannot be renamed (another program's attempt to swap
// it fails); released, it can.
TEST(PrivateFolder, HeldFolderCannotBeRenamed) {
    const std::string path = TempName("kheld_"), moved = path + "_moved";
    ASSERT_TRUE(Files::CreatePrivateFolder(path, false));
    {
        Files::FolderHold hold(path);
        ASSERT_TRUE(hold.Held());
        EXPECT_FALSE(MoveFileA(path.c_str(), moved.c_str())) << "a held folder was renamed";
        EXPECT_FALSE(RemoveDirectoryA(path.c_str())) << "a held folder was removed";
        // files inside are made and removed as usual
        const std::string file = path + "\\inside.txt";
        HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        EXPECT_TRUE(DeleteFileA(file.c_str()));
    }
    EXPECT_TRUE(MoveFileA(path.c_str(), moved.c_str()));
    RemoveDirectoryA(moved.c_str());
    RemoveDirectoryA(path.c_str());
}

// The program's own file is read through its held handle: whatever its path
// names later (here: another file from the start), readers get the held file.
TEST(HeldOwnFile, ReadsGoThroughTheHandleNotThePath) {
    const std::string held = TempName("kown_") + ".bin", other = TempName("kother_") + ".bin",
                      copy = TempName("kcopy_") + ".bin";
    const std::string heldBytes = "the file that was started", otherBytes = "a file put at its path";
    ASSERT_TRUE(Files::WriteNewFile(held, heldBytes));
    ASSERT_TRUE(Files::WriteNewFile(other, otherBytes));
    {
        Files::LockedFile self;
        ASSERT_TRUE(self.Open(held));
        Files::ReadHeldFileThrough(other, self.Handle());
        EXPECT_EQ(Files::ReadWhole(other), heldBytes);
        BinFile f;
        ASSERT_TRUE(f.OpenRead(other));
        std::string got(heldBytes.size(), '\0');
        EXPECT_TRUE(f.ReadAt(0, &got[0], got.size()));
        EXPECT_EQ(got, heldBytes);
        f.Close();
        ASSERT_TRUE(Files::CopyFileData(other, copy));
        EXPECT_EQ(Files::ReadWhole(copy), heldBytes);
        // the held file denies writing to every reader
        HANDLE w = CreateFileA(held.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(w, INVALID_HANDLE_VALUE) << "the held file was opened for writing";
        if (w != INVALID_HANDLE_VALUE) CloseHandle(w);
        Files::ReadHeldFileThrough("", nullptr);
    }
    // any other path is read as it is
    EXPECT_EQ(Files::ReadWhole(other), otherBytes);
    DeleteFileA(held.c_str());
    DeleteFileA(other.c_str());
    DeleteFileA(copy.c_str());
}

// A private folder, a held file or a copy that fails says which path and
// why, with the code of the call that failed (taken before the clean-up).
TEST(PrivateFiles, FailuresNameThePathAndTheSystemsReason) {
    const std::string missing = TempName("kmissing_");  // a folder that is not there
    const ResultOf<std::string> folder = Files::CreateNumberedPrivateFolder(missing + "\\KWS_");
    EXPECT_FALSE(folder);
    EXPECT_EQ(folder.Value(), "");
    EXPECT_EQ(folder.Code(), uint32_t(ERROR_PATH_NOT_FOUND)) << folder.Text();
    EXPECT_EQ(folder.What().rfind(missing + "\\KWS_", 0), 0u) << folder.Text();

    Files::LockedFile none;
    const Result held = none.Open(missing + "\\setup.exe");
    EXPECT_FALSE(held);
    EXPECT_EQ(held.Code(), uint32_t(ERROR_PATH_NOT_FOUND)) << held.Text();
    EXPECT_FALSE(held.Detail().empty());

    const std::string source = TempName("ksource_") + ".bin";
    ASSERT_TRUE(Files::WriteNewFile(source, "bytes"));
    Files::LockedFile self;
    ASSERT_TRUE(self.Open(source));
    Files::ReadHeldFileThrough(source, self.Handle());
    const Result copied = Files::CopyFileData(source, missing + "\\copy.bin");
    Files::ReadHeldFileThrough("", nullptr);
    EXPECT_FALSE(copied);
    EXPECT_EQ(copied.Code(), uint32_t(ERROR_PATH_NOT_FOUND)) << copied.Text();
    EXPECT_NE(copied.What().find("copy.bin: cannot be created"), std::string::npos) << copied.Text();
    self.Close();
    DeleteFileA(source.c_str());
}

}  // namespace
