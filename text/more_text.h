#pragma once

namespace pivra {

// Interface texts added after the original 105 slots, in both languages. Each feature keeps its
// texts together in its own block of the enum and of the table in more_text.cpp.
enum class MoreText {
    // Window: messages and labels of the main window and its dialogs.
    kWindowFirst,
    kLaunchFailed,  // followed by the desktop's reason
    kRevealFailed,  // followed by the desktop's reason
    kAppsMenu,
    kCheckSignatures,
    kStopSignatureCheck,
    kCheckingSignatures,  // followed by "12 / 340"
    kSignaturesChecked,   // followed by the count
    kSignatureCheckStopped,
    kColumnsMenuTitle,

    // Signature check (details window, reports).
    kSignatureFirst,
    kSignatureCheckLabel,
    kSignatureChecking,
    kSignatureValid,
    kSignatureValidAdhoc,
    kSignatureModified,
    kSignatureBroken,
    kSignatureUntrusted,
    kSignatureNotSigned,
    kSignatureNotChecked,
    kDesignatedRequirementLabel,  // followed by the requirement as codesign prints it

    // Components (details window).
    kComponentsFirst,
    kComponentsTab,
    kComponentsElectron,
    kComponentsChromium,
    kComponentsUpdater,
    kComponentsFeed,
    kComponentsFeedNone,
    kComponentsFeedSecurity,
    kComponentsFeedEncrypted,
    kComponentsFeedPlain,
    kComponentsUpdatesSigned,
    kComponentsInside,
    kComponentsNothingInside,
    kComponentsAtMost,
    kComponentsNone,
    kComponentsKindFramework,
    kComponentsKindLibrary,
    kComponentsKindHelperApp,
    kComponentsKindLoginItem,
    kComponentsKindPrivilegedHelper,
    kComponentsKindSystemExtension,
    kComponentsKindXpcService,
    kComponentsKindAppExtension,

    // HTML report.
    kHtmlFirst,
    kHtmlTitle,
    kHtmlMac,
    kHtmlDate,
    kHtmlFolders,
    kHtmlOptions,
    kHtmlView,
    kHtmlKeyFigures,
    kHtmlApps,
    kHtmlTotalSize,
    kHtmlIntelOnly,
    kHtmlUnsigned,
    kHtmlNotarized,
    kHtmlSandboxed,
    kHtmlAppStore,
    kHtmlWithLaunchAgents,
    kHtmlNotScanned,
    kHtmlCharts,
    kHtmlArchitecture,
    kHtmlAppleSilicon,
    kHtmlUniversal,
    kHtmlOther,
    kHtmlSignature,
    kHtmlSigned,
    kHtmlValidCertificate,
    kHtmlExpiredCertificate,
    kHtmlLargest,
    kHtmlYears,
    kHtmlUnknown,
    kHtmlPrivacy,
    kHtmlCamera,
    kHtmlMicrophone,
    kHtmlLocation,
    kHtmlName,
    kHtmlVersion,
    kHtmlType,
    kHtmlSize,
    kHtmlPublisher,
    kHtmlLaunchAgent,
    kHtmlFilter,
    kHtmlFilterHint,
    kHtmlShown,
    kHtmlNoScript,
    kHtmlSortHint,
    kHtmlNoApps,
    kHtmlWrittenBy,
    kHtmlMenuEntry,
    kHtmlOpenInBrowser,
    kHtmlOk,
    kHtmlSignaturesChecked,
    kHtmlComponentsListed,
    kHtmlSignatureVerdicts,
    kHtmlElectronVersions,
    kHtmlPage,
    kHtmlPageOf,
    kHtmlShowAll,
    kHtmlNoDeveloperId,
    kHtmlNoDeveloperIdNote,
    kHtmlSignatureProblems,
    kHtmlSignatureProblemsNote,
    kHtmlAndMore,
    kHtmlUpdatesChecked,
    kHtmlUpdatesAvailable,
    kHtmlUpdateStatus,
    kHtmlLatestVersion,
    kHtmlCheckedOf,          // "{checked} of {total}"
    kHtmlStopped,            // after kHtmlCheckedOf when the check was stopped
    kHtmlSignaturesPartly,   // "Signatures checked: {checked}", as the window's status line
    kHtmlUpdatesPartly,      // "Updates checked: {checked}"
    kHtmlCheckedShare,       // "checked {checked}", under a key figure
    kHtmlNotReached,         // the chart bar of the apps a partial check left out
    kHtmlNotReachedStopped,  // what that bar means when the check was stopped
    kHtmlNotReachedNote,     // ... when it ran on some apps only
    kHtmlInsecureFeeds,      // the key figure's title
    kHtmlElectronCounts,     // where the stored flag and the components probe disagree

    // Update check (window, details window).
    kUpdatesFirst,
    kCheckUpdates,
    kStopUpdateCheck,
    kCheckingUpdates,  // followed by "12 / 340"
    kUpdatesFound,     // followed by the count of apps with an update
    kUpdateCheckStopped,
    kUpdateStatusLabel,   // followed by the status in words
    kLatestVersionLabel,  // followed by the version
    kUpdateSourceLabel,   // followed by the source

    kCount
};

// The text in English, or in German when `german` is set. Never null.
const char* MoreTextFor(MoreText id, bool german);

}  // namespace pivra
