// The folders a macro can stand for, each with the resolver that finds it on
// the running system (ShellDir, asked without a trailing backslash). This one
// list makes the Folder names of the macro engine and the system provider's
// answers: a new folder is one row here, and its macros are rows of the macro
// table that name it.
#pragma once

#define KELPIX_FOLDER_LIST(X)                                   \
    X(Windows, WindowsDir)                                      \
    X(System, SystemDir)                                        \
    X(System16, System16Dir)                                    \
    X(StartMenu, StartMenuDir) /* from the registry */          \
    X(ProgramFiles, ProgramFilesDir)                            \
    X(CommonFiles, CommonFilesDir)                              \
    X(Fonts, FontDir)                                           \
    X(Program, ProgramDir) /* the program's own folder */       \
    X(Origin, OriginDir)   /* the folder of the origin program */ \
    X(Temp, TempDir)                                            \
    X(User, GetUserDir)                                         \
    X(UserAppData, GetUserAppDataDir)                           \
    X(UserLocalAppData, GetUserLocalAppDataDir)                 \
    X(MyDocuments, GetMyDocumentsDir)                           \
    X(UserStartMenu, GetUserStartMenuDir)                       \
    X(UserStartProgramMenu, GetUserStartProgramMenuDir)         \
    X(UserDesktop, GetUserDesktopDir)                           \
    X(DocumentsAndSettings, GetDocumentsAndSettingsDir)         \
    X(AllUsers, GetAllUsersDir)                                 \
    X(AllUsersAppData, GetAllUsersAppDataDir)                   \
    X(AllUsersDocuments, GetAllUsersDocumentsDir)               \
    X(AllUsersStartMenu, GetAllUsersStartMenuDir)               \
    X(AllUsersStartProgramMenu, GetAllUsersStartProgramMenuDir) \
    X(AllUsersDesktop, GetAllUsersDesktopDir)
