// The section and key names of the two descriptor files (ini text): the
// installed descriptor (".original") and the published descriptor the
// builder writes. The builder, the setup and the agent all spell them from
// here.
#pragma once

namespace DescriptorKeys {

// --- sections ---------------------------------------------------------------
constexpr const char* kGeneral = "General";
// Published sections. The section AutoInform has the same text as the General key kAutoInformOn,
// so the section and the key must not be swapped.
constexpr const char* kNewSetup = "NewSetup";
constexpr const char* kAutoInform = "AutoInform";
// Installed sections, written into the ".original" descriptor.
constexpr const char* kOriginalSetup = "OriginalSetup";
constexpr const char* kDirectories = "Directories";
constexpr const char* kUnInstall = "UnInstall";
constexpr const char* kMsgBox = "MsgBox";
constexpr const char* kAutoUpdate = "AutoUpdate";

// --- General ----------------------------------------------------------------
constexpr const char* kAutoInformOn = "AutoInform";  // "1": the offer is an inform page

// --- NewSetup (published) ---------------------------------------------------
constexpr const char* kDownloadUrlUpdate = "DownloadURL_UPDATE";
// Name and size of the update file, read from NewSetup together with kDownloadUrlUpdate.
constexpr const char* kNameOfUpdateFile = "NameOfUpdateFile";
constexpr const char* kSizeOfUpdateFile = "SizeOfUpdateFile";
constexpr const char* kVersionNew = "VersionNew";
// The same key text is used in two sections. The section a lookup names decides whether the
// published or the installed value is read.
constexpr const char* kStamp = "Stamp";  // also in OriginalSetup
constexpr const char* kConfirmBeforeDownload = "RequestConfirmationBeforeDownload";
// Each confirmation key has a Force twin with its own key text, and the two are read separately.
constexpr const char* kConfirmBeforeDownloadForce = "RequestConfirmationBeforeDownloadForce";
constexpr const char* kConfirmBeforeInstall = "RequestConfirmationBeforeInstall";
constexpr const char* kConfirmBeforeInstallForce = "RequestConfirmationBeforeInstallForce";
constexpr const char* kBackgroundUpdate = "BackgroundUpdate";
constexpr const char* kInformFinish = "InformFinish";
constexpr const char* kRestartProcess = "RestartProcess";
constexpr const char* kShutDownMethod = "ShutDownMethod";
constexpr const char* kRunningProcess = "RunningProcess";
constexpr const char* kProgramName = "ProgramName";  // also in OriginalSetup
constexpr const char* kValidVersions = "ValidVersions";
constexpr const char* kRemoveStartUpShortcut = "RemoveStartUpShortcut";
constexpr const char* kRemoveCheckForNewUpdateShortcut = "RemoveCheckForNewUpdateShortcut";
constexpr const char* kRolloutPercent = "RolloutPercent";
constexpr const char* kRolloutIncludesManualChecks = "RolloutIncludesManualChecks";

// --- AutoInform (published) -------------------------------------------------
constexpr const char* kDownloadUrlInform = "DownloadURL_INFORM";
// These mirror the NewSetup download keys, but sit in the AutoInform section.
constexpr const char* kNameOfInformFile = "NameOfInformFile";
constexpr const char* kSizeOfInformFile = "SizeOfInformFile";
constexpr const char* kAutoInformW = "AutoInformW";
constexpr const char* kAutoInformH = "AutoInformH";

// --- OriginalSetup (installed) ----------------------------------------------
constexpr const char* kProbeSecondsInterval = "ProbeSecondsInterval";
// Each Interval key has a Last key. The double underscore keeps the text of the readable copy
// distinct from the key it copies.
constexpr const char* kProbeSecondsLast = "ProbeSecondsLast";
constexpr const char* kProbeSecondsLastText = "__ProbeSecondsLast";  // readable copy
constexpr const char* kReAskSecondsInterval = "ReAskSecondsInterval";
constexpr const char* kReAskSecondsLast = "ReAskSecondsLast";
constexpr const char* kReAskSecondsLastText = "__ReAskSecondsLast";  // readable copy
constexpr const char* kVersionOriginal = "VersionOriginal";
constexpr const char* kInstallNumber = "InstallNumber";
constexpr const char* kProbeNotBefore = "ProbeNotBefore";
constexpr const char* kProbeFailures = "ProbeFailures";
// These values are stored under keys that end in Hex, next to the probe timing keys.
constexpr const char* kPublishedETagHex = "PublishedETagHex";
constexpr const char* kPublishedLastModifiedHex = "PublishedLastModifiedHex";

// --- Directories (installed) ------------------------------------------------
constexpr const char* kTargetDir = "TargetDir";
constexpr const char* kSharedDir = "SharedDir";
constexpr const char* kAuxiliaryDir = "AuxiliaryDir";

// --- UnInstall (installed) --------------------------------------------------
constexpr const char* kStartUpLink = "StartUpLink";
// The stored text has a lower-case f. Spelling it from this constant keeps the builder and its
// readers in agreement.
constexpr const char* kCheckForNewUpdateLink = "CheckforNewUpdateLink";

// --- MsgBox (installed) -----------------------------------------------------
constexpr const char* kBtnText = "BtnText";
// Font settings of the message boxes, in the installed MsgBox section.
constexpr const char* kCharSet = "CharSet";
constexpr const char* kFontName = "FontName";
constexpr const char* kFontSize = "FontSize";
// the captions: their keys are also their defaults
constexpr const char* kCaptionError = "Error";
// The same constant can be passed as both the key and the default of a lookup. A missing key then
// yields "Confirm" itself.
constexpr const char* kCaptionConfirm = "Confirm";
constexpr const char* kCaptionAttention = "Attention";

}  // namespace DescriptorKeys
