#include "text/more_text.h"

#include <array>

namespace pivra {

namespace {

struct Row {
    MoreText id;
    const char* english;
    const char* german;
};

// Rows in enum order; more_text_test.cpp checks that every id has its row.
constexpr Row kRows[] = {
    // Window.
    {MoreText::kWindowFirst, "", ""},

    // Signature check.
    {MoreText::kSignatureFirst, "", ""},
    {MoreText::kSignatureCheckLabel, "Signature check: ", "Signaturprüfung: "},
    {MoreText::kSignatureChecking, "Checking\u2026", "Wird geprüft\u2026"},
    {MoreText::kSignatureValid, "Valid", "Gültig"},
    {MoreText::kSignatureValidAdhoc, "Valid (ad hoc)", "Gültig (ad hoc)"},
    {MoreText::kSignatureModified, "Modified: ", "Verändert: "},
    {MoreText::kSignatureBroken, "Signature broken", "Signatur beschädigt"},
    {MoreText::kSignatureUntrusted, "Untrusted certificate", "Zertifikat nicht vertrauenswürdig"},
    {MoreText::kSignatureNotSigned, "Not signed", "Nicht signiert"},
    {MoreText::kSignatureNotChecked, "Not checked: ", "Nicht geprüft: "},

    // Components.
    {MoreText::kComponentsFirst, "", ""},

    // HTML report.
    {MoreText::kHtmlFirst, "", ""},
};

}  // namespace

const char* MoreTextFor(MoreText id, bool german) {
    const auto index = static_cast<std::size_t>(id);
    if (index >= std::size(kRows) || kRows[index].id != id) return "";
    return german ? kRows[index].german : kRows[index].english;
}

}  // namespace pivra
