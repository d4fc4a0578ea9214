// The section and key names of the two descriptor files (ini text): the
// installed descriptor (".original") and the published descriptor the
// builder writes. The builder, the setup and the agent all spell them from
// here.
#pragma once

namespace DescriptorKeys {

// --- sections ---------------------------------------------------------------
inline constexpr char kGeneral[] = "General";
inline constexpr char kNewSetup[] = "NewSetup";
inline constexpr char kAutoInform[] = "AutoInform";
inline constexpr char kOriginalSetup[] = "OriginalSetup";
inline constexpr char kDirectories[] = "Directories";
inline constexpr char kUnInstall[] = "UnInstall";
inline constexpr char kMsgBox[] = "MsgBox";
inline constexpr char kAutoUpdate[] = "AutoUpdate";

// --- General ----------------------------------------------------------------
inline constexpr char kAutoInformOn[] = "AutoInform";  // "1": the offer is an inform page

// --- NewSetup (published) ---------------------------------------------------
inline constexpr char kDownloadUrlUpdate[] = "DownloadURL_UPDATE";
inline constexpr char kNameOfUpdateFile[] = "NameOfUpdateFile";
inline constexpr char kSizeOfUpdateFile[] = "SizeOfUpdateFile";
inline constexpr char kVersionNew[] = "VersionNew";
inline constexpr char kStamp[] = "Stamp";  // also in OriginalSetup
inline constexpr char kConfirmBeforeDownload[] = "RequestConfirmationBeforeDownload";
inline constexpr char kConfirmBeforeDownloadForce[] = "RequestConfirmationBeforeDownloadForce";
inline constexpr char kConfirmBeforeInstall[] = "RequestConfirmationBeforeInstall";
inline constexpr char kConfirmBeforeInstallForce[] = "RequestConfirmationBeforeInstallForce";
inline constexpr char kBackgroundUpdate[] = "BackgroundUpdate";
inline constexpr char kInformFinish[] = "InformFinish";
inline constexpr char kRestartProcess[] = "RestartProcess";
inline constexpr char kShutDownMethod[] = "ShutDownMethod";
inline constexpr char kRunningProcess[] = "RunningProcess";
inline constexpr char kProgramName[] = "ProgramName";  // also in OriginalSetup
inline constexpr char kValidVersions[] = "ValidVersions";
inline constexpr char kRemoveStartUpShortcut[] = "RemoveStartUpShortcut";
inline constexpr char kRemoveCheckForNewUpdateShortcut[] = "RemoveCheckForNewUpdateShortcut";
inline constexpr char kRolloutPercent[] = "RolloutPercent";
inline constexpr char kRolloutIncludesManualChecks[] = "RolloutIncludesManualChecks";

// --- AutoInform (published) -------------------------------------------------
inline constexpr char kDownloadUrlInform[] = "DownloadURL_INFORM";
inline constexpr char kNameOfInformFile[] = "NameOfInformFile";
inline constexpr char kSizeOfInformFile[] = "SizeOfInformFile";
inline constexpr char kAutoInformW[] = "AutoInformW";
inline constexpr char kAutoInformH[] = "AutoInformH";

// --- OriginalSetup (installed) ----------------------------------------------
inline constexpr char kProbeSecondsInterval[] = "ProbeSecondsInterval";
inline constexpr char kProbeSecondsLast[] = "ProbeSecondsLast";
inline constexpr char kProbeSecondsLastText[] = "__ProbeSecondsLast";  // readable copy
inline constexpr char kReAskSecondsInterval[] = "ReAskSecondsInterval";
inline constexpr char kReAskSecondsLast[] = "ReAskSecondsLast";
inline constexpr char kReAskSecondsLastText[] = "__ReAskSecondsLast";  // readable copy
inline constexpr char kVersionOriginal[] = "VersionOriginal";
inline constexpr char kInstallNumber[] = "InstallNumber";
inline constexpr char kProbeNotBefore[] = "ProbeNotBefore";
inline constexpr char kProbeFailures[] = "ProbeFailures";
inline constexpr char kPublishedETagHex[] = "PublishedETagHex";
inline constexpr char kPublishedLastModifiedHex[] = "PublishedLastModifiedHex";

// --- Directories (installed) ------------------------------------------------
inline constexpr char kTargetDir[] = "TargetDir";
inline constexpr char kSharedDir[] = "SharedDir";
inline constexpr char kAuxiliaryDir[] = "AuxiliaryDir";

// --- UnInstall (installed) --------------------------------------------------
inline constexpr char kStartUpLink[] = "StartUpLink";
inline constexpr char kCheckForNewUpdateLink[] = "CheckforNewUpdateLink";

// --- MsgBox (installed) -----------------------------------------------------
inline constexpr char kBtnText[] = "BtnText";
inline constexpr char kCharSet[] = "CharSet";
inline constexpr char kFontName[] = "FontName";
inline constexpr char kFontSize[] = "FontSize";
// the captions: their keys are also their defaults
inline constexpr char kCaptionError[] = "Error";
inline constexpr char kCaptionConfirm[] = "Confirm";
inline constexpr char kCaptionAttention[] = "Attention";

}  // namespace DescriptorKeys
