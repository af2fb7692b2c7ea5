#pragma once

namespace pivra {

// Interface texts added after the original 105 slots, in both languages. Each feature keeps its
// texts together in its own block of the enum and of the table in more_text.cpp.
enum class MoreText {
    // Window: messages and labels of the main window and its dialogs.
    kWindowFirst,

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

    // Components (details window).
    kComponentsFirst,

    // HTML report.
    kHtmlFirst,

    kCount
};

// The text in English, or in German when `german` is set. Never null.
const char* MoreTextFor(MoreText id, bool german);

}  // namespace pivra
