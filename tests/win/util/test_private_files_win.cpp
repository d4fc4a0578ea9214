// The private folders of an elevated run, against the real security API (run
// under Wine, which stores and returns the access lists it is given but does
// not enforce them on files).
#include <windows.h>
#include <sddl.h>
#include <winioctl.h>

#include <algorithm>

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
// it fails); released, it can. The hold is the handle that made the folder.
TEST(PrivateFolder, HeldFolderCannotBeRenamed) {
    const std::string path = TempName("kheld_"), moved = path + "_moved";
    {
        Files::FolderHold hold;
        ASSERT_TRUE(hold.Create(path, false));
        ASSERT_TRUE(hold.Held());
        EXPECT_TRUE(hold.StillNamed()) << hold.StillNamed().Text();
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

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A link at link that leads to the folder target: a junction where the file
// system makes one; under Wine, which makes none (FSCTL_SET_REPARSE_POINT is
// not supported), a Unix symbolic link made by /bin/ln, which Wine reports by
// name as a folder with FILE_ATTRIBUTE_REPARSE_POINT. Empty when made; else why not.
std::string MakeFolderLink(const std::string& link, const std::string& target) {
    struct MountPoint {
        DWORD tag;
        WORD length, reserved, substituteOffset, substituteLength, printOffset, printLength;
        WCHAR names[MAX_PATH * 2];
    } mp = {};
    std::wstring substitute = L"\\??\\";
    for (char c : target) substitute += wchar_t(c);
    if (CreateDirectoryA(link.c_str(), nullptr)) {
        HANDLE h = CreateFileA(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        mp.tag = IO_REPARSE_TAG_MOUNT_POINT;
        mp.substituteLength = WORD(substitute.size() * sizeof(WCHAR));
        mp.printOffset = WORD(mp.substituteLength + sizeof(WCHAR));
        std::copy(substitute.begin(), substitute.end(), mp.names);
        mp.length = WORD(4 * sizeof(WORD) + mp.substituteLength + 2 * sizeof(WCHAR));
        DWORD done = 0;
        const bool set = h != INVALID_HANDLE_VALUE &&
                         DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, &mp, mp.length + 8, nullptr, 0, &done, nullptr);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        if (set) return "";
        RemoveDirectoryA(link.c_str());
    }
    using UnixName = char*(CDECL*)(LPCWSTR);
    const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName) return "no junction could be made here";
    std::wstring wlink;
    for (char c : link) wlink += wchar_t(c);
    char* unixLink = unixName(wlink.c_str());
    if (!unixLink) return "no Unix name for " + link;
    std::string cmd = "/bin/ln -s \"" + target.substr(target.find_last_of('\\') + 1) + "\" \"" + unixLink + "\"";
    HeapFree(GetProcessHeap(), 0, unixLink);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA("Z:\\bin\\ln", &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return "/bin/ln not started";
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // (Wine gives no handle to wait on for a Unix process: the link is waited for)
    for (int waited = 0; waited < 5000 && !Exists(link); waited += 20) Sleep(20);
    return Exists(link) ? "" : "/bin/ln made no link";
}

// A name that is there already, whatever it is, is never taken: a folder
// (another program's, planted to be taken over), a file, a link to a folder
// the planter owns. Nothing is held, the thing at the name is left as it was.
TEST(PrivateFolder, ANameThatExistsIsNeverTaken) {
    const std::string base = TempName("kplant_"), target = base + "_target";
    ASSERT_TRUE(CreateDirectoryA(target.c_str(), nullptr));
    struct Case {
        const char* what;
        std::string path;
        std::string (*plant)(const std::string& path, const std::string& target);
    } cases[] = {
        {"a folder", base + "_folder",
         [](const std::string& p, const std::string&) { return CreateDirectoryA(p.c_str(), nullptr) ? "" : std::string("not made"); }},
        {"a file", base + "_file",
         [](const std::string& p, const std::string&) { return Files::WriteNewFile(p, "x") ? "" : std::string("not made"); }},
        {"a link to a folder", base + "_link", MakeFolderLink},
    };
    for (const Case& c : cases) {
        const std::string planted = c.plant(c.path, target);
        if (!planted.empty()) {
            ADD_FAILURE() << c.what << ": cannot be planted: " << planted;
            continue;
        }
        const DWORD before = GetFileAttributesA(c.path.c_str());
        if (c.plant == MakeFolderLink) {
            EXPECT_TRUE(before & FILE_ATTRIBUTE_REPARSE_POINT) << "the link does not show as a reparse point";
        }
        Files::FolderHold hold;
        const Result made = hold.Create(c.path, true);
        EXPECT_FALSE(made) << c.what << " was taken as the private folder";
        EXPECT_FALSE(hold.Held()) << c.what;
        EXPECT_EQ(made.Code(), uint32_t(ERROR_ALREADY_EXISTS)) << c.what << ": " << made.Text();
        EXPECT_EQ(GetFileAttributesA(c.path.c_str()), before) << c.what << " was changed";
        if (before & FILE_ATTRIBUTE_REPARSE_POINT) {
            // what a hold opened by the name (the second step of a folder made
            // and then opened again) would have taken: the link, which the
            // check of the name refuses
            Files::FolderHold byName(c.path);
            EXPECT_TRUE(byName.Held()) << c.what;
            const Result same = byName.StillNamed();
            EXPECT_FALSE(same) << c.what << " passed for the folder made";
            EXPECT_NE(same.Text().find("replaced after it was made"), std::string::npos) << same.Text();
        }
        if (before & FILE_ATTRIBUTE_DIRECTORY) RemoveDirectoryA(c.path.c_str());
        else DeleteFileA(c.path.c_str());
    }
    RemoveDirectoryA(target.c_str());
}

// The gap of a folder made and then opened again by its name: another program
// (here a thread that tries without pause) renames the new folder away as soon
// as it appears and puts its own in its place, to be held and used instead.
// A folder held by the handle that made it gives it no moment to do so.
DWORD WINAPI SwapAsSoonAsItAppears(void* p);
struct Swapper {
    char name[MAX_PATH] = "";
    volatile LONG armed = 0, trying = 0, stop = 0, swapped = 0;
    // stops the swapper and waits until no try of it is under way
    void Disarm() {
        InterlockedExchange(&armed, 0);
        while (InterlockedCompareExchange(&trying, 0, 0)) Sleep(0);
    }
};
DWORD WINAPI SwapAsSoonAsItAppears(void* p) {
    auto& s = *static_cast<Swapper*>(p);
    while (!s.stop) {
        InterlockedExchange(&s.trying, 1);
        if (InterlockedCompareExchange(&s.armed, 0, 0)) {
            const std::string name = s.name, away = name + "_away";
            if (MoveFileA(name.c_str(), away.c_str())) {
                CreateDirectoryA(name.c_str(), nullptr);  // the substitute
                InterlockedIncrement(&s.swapped);
                InterlockedExchange(&s.armed, 0);
            }
        }
        InterlockedExchange(&s.trying, 0);
    }
    return 0;
}

TEST(PrivateFolder, NoMomentBetweenMakingAndHolding) {
    Swapper s;
    HANDLE thread = CreateThread(nullptr, 0, SwapAsSoonAsItAppears, &s, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    int taken = 0, made = 0;
    const std::string base = TempName("kswap_");
    for (int i = 0; i < 200; ++i) {
        const std::string path = base + "_" + std::to_string(i), away = path + "_away";
        lstrcpynA(s.name, path.c_str(), MAX_PATH);
        InterlockedExchange(&s.armed, 1);
        {
            Files::FolderHold hold;
            if (hold.Create(path, true)) {
                ++made;
                // the folder made is the one held, and its name leads there
                if (Exists(away) || !hold.StillNamed()) ++taken;
            }
            s.Disarm();  // before the hold ends
        }
        RemoveDirectoryA(away.c_str());
        RemoveDirectoryA(path.c_str());
    }
    InterlockedExchange(&s.stop, 1);
    WaitForSingleObject(thread, 5000);
    CloseHandle(thread);
    EXPECT_GT(made, 0);
    EXPECT_EQ(taken, 0) << taken << " of " << made << " folders were swapped between making and holding";
    // (a folder made and then opened again by its name is renamed away before
    // the hold in a good part of the tries; the run then holds the substitute,
    // or, where the substitute came too late, finds no folder)
    EXPECT_EQ(s.swapped, 0) << s.swapped << " folders made were renamed away before they were held";
}

// The check of the name sees a folder put in the held one's place: here the
// folder above is renamed (Wine lets a folder with open folders inside be
// renamed; Windows refuses it, which the test then says) and a new folder of
// the same name made where the held one was.
TEST(PrivateFolder, TheCheckSeesAnotherFolderAtTheName) {
    const std::string parent = TempName("kparent_"), path = parent + "\\SETUP_1", movedParent = parent + "_moved";
    ASSERT_TRUE(CreateDirectoryA(parent.c_str(), nullptr));
    Files::FolderHold hold;
    ASSERT_TRUE(hold.Create(path, true));
    EXPECT_TRUE(hold.StillNamed());
    if (!MoveFileA(parent.c_str(), movedParent.c_str())) {
        hold.Release();
        RemoveDirectoryA(path.c_str());
        RemoveDirectoryA(parent.c_str());
        GTEST_SKIP() << "the folder above a held folder cannot be renamed here (error " << GetLastError() << ")";
    }
    const Result gone = hold.StillNamed();
    EXPECT_FALSE(gone) << "the name leads nowhere, yet passed";
    ASSERT_TRUE(CreateDirectoryA(parent.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr));
    const Result other = hold.StillNamed();
    EXPECT_FALSE(other) << "another folder at the name passed for the held one";
    EXPECT_NE(other.Text().find("was replaced after it was made"), std::string::npos) << other.Text();
    hold.Release();
    RemoveDirectoryA(path.c_str());
    RemoveDirectoryA(parent.c_str());
    RemoveDirectoryA((movedParent + "\\SETUP_1").c_str());
    RemoveDirectoryA(movedParent.c_str());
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
    Files::FolderHold hold;
    const ResultOf<std::string> folder = Files::CreateNumberedPrivateFolder(missing + "\\KWS_", hold);
    EXPECT_FALSE(hold.Held());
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
