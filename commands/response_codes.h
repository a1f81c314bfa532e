// Response codes of the 16 commands: the code texts once, then each command's list in ascending value.
#pragma once

#include "commands/command_model.h"

namespace ddc::commands {

// Response-code types in their standard order.
enum CodeType : std::int32_t {
    // These values reach the host unchanged through ResponseCode::SetType.
    kSuccess = 0,
    kMiscWarning = 1,
    kDataEntryWarning = 2,
    kDataEntryError = 3,
    kModeError = 4,
    kProcessError = 5,
    kMiscError = 6,
};

// Adjacent literals join into one UTF-16 description: the base text followed by "|xx|"-marked
// variants. build_command passes the whole text to Str.
inline constexpr ResponseCodeRow kNoError{
    .value = 0, .type = kSuccess,
    .description = u"No specific error" u"|fr|Pas d'erreur spécifique" u"|de|Kein spez.Fehler"
                   u"|kt|tokuteino era-ha arimasenn"};
inline constexpr ResponseCodeRow kInvalidSelection{
    .value = 2, .type = kDataEntryError,
    .description = u"Invalid selection" u"|fr|Mauvaise sélection" u"|de|Ungültige Wahl"
                   u"|kt|mukouna senntakudesu"};
inline constexpr ResponseCodeRow kTooHigh{
    .value = 3, .type = kDataEntryError,
    .description = u"Value was too high" u"|fr|Val trop haute" u"|de|Wert war zu hoch"
                   u"|kt|suutiga takasugimasu"};
inline constexpr ResponseCodeRow kTooLow{
    .value = 4, .type = kDataEntryError,
    .description = u"Value was too low" u"|fr|Val trop basse" u"|de|Wert w.z.niedrig"
                   u"|kt|suutiga hikusugimasu"};
inline constexpr ResponseCodeRow kTooFewBytes{
    .value = 5, .type = kMiscError,
    .description = u"Too few data bytes received" u"|fr|Trop peu d'octets reçus"
                   u"|de|Zu wenig Datenbytes empfang" u"|kt|tadasiku tuusinnsaremasenndesita"};
inline constexpr ResponseCodeRow kDeviceSpecific{
    .value = 6, .type = kMiscError,
    .description = u"Field device specific error" u"|fr|Erreur spécifique instrument"
                   u"|de|Feldgeräte-spez.Fehler" u"|kt|fwi-rudodebaisu era-"};
// Commands 144 and 145 give code 6 their own meaning.
inline constexpr ResponseCodeRow kInvalidValueSelection{
    .value = 6, .type = kDataEntryError, .description = u"INVALID VALUE SELECTION"};
// Value 7 comes after 6 in every list that holds it, including after kInvalidValueSelection in the
// command 145 list.
inline constexpr ResponseCodeRow kWriteProtected{
    .value = 7, .type = kModeError,
    .description = u"In write protect mode" u"|fr|En mode protection d'écriture" u"|de|Schreibschutz aktiv"
                   u"|kt|kakikomikinnsi mo-do"};
// Value 8 is a warning rather than an error and appears only in the list used by commands 1, 2 and
// 3.
inline constexpr ResponseCodeRow kUpdateFail{
    .value = 8, .type = kDataEntryWarning,
    .description = u"Update fail" u"|fr|La mise à jour a échoué" u"|de|Fehlerbehebung"
                   u"|kt|altupude-toni siltupaisimasita"};
// 16 is the highest value, so it comes last in each list that holds it; neither list of 144 or 145
// includes it.
inline constexpr ResponseCodeRow kAccessRestricted{
    .value = 16, .type = kModeError,
    .description = u"Access restricted" u"|fr|Accès limité" u"|de|Zugriff eingeschr"
                   u"|kt|siyouseigennsareteimasu"};

// Commands 144 and 145 use kInvalidValueSelection where the others use kDeviceSpecific. Both have
// value 6, and since lists must strictly ascend, a list can hold only one of them.
inline constexpr ResponseCodeRow kReadMemberCodes[] = {kNoError, kInvalidSelection, kTooFewBytes,
                                                       kInvalidValueSelection};
inline constexpr ResponseCodeRow kWriteMemberCodes[] = {kNoError, kInvalidSelection, kTooHigh, kTooLow,
                                                        kTooFewBytes, kInvalidValueSelection, kWriteProtected};
// Used by commands 0, 12, 13, 14, 15 and 16.
inline constexpr ResponseCodeRow kReadCodes[] = {kNoError, kDeviceSpecific, kAccessRestricted};
// Used by commands 1, 2 and 3, the replies that read dynamic_variables members.
inline constexpr ResponseCodeRow kReadDynamicCodes[] = {kNoError, kDeviceSpecific, kUpdateFail, kAccessRestricted};
// Used by command 6 alone.
inline constexpr ResponseCodeRow kPollingAddressCodes[] = {kNoError, kInvalidSelection, kTooFewBytes,
                                                           kDeviceSpecific, kWriteProtected, kAccessRestricted};
// Used by command 11 alone, which adds too-few-bytes to the read codes.
inline constexpr ResponseCodeRow kIdentifyWithTagCodes[] = {kNoError, kTooFewBytes, kDeviceSpecific,
                                                            kAccessRestricted};
// Shared by the writes 17, 18 and 19.
inline constexpr ResponseCodeRow kWriteCodes[] = {kNoError, kTooFewBytes, kDeviceSpecific, kWriteProtected,
                                                  kAccessRestricted};

}  // namespace ddc::commands
