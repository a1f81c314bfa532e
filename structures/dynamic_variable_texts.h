// Multi-language texts of the four dynamic-variable records pv, sv, tv, qv and their 15 members.
// Segment order: default (English), |fr|, |de|, |kt| (romanised; .b. ... .e. around Latin passages).
// Long texts are kept as the literal pieces they are made of; adjacent literals join into one string.
#pragma once

#include <string_view>

namespace ddc::structures::dynvar {

// ---------------------------------------------------------------- collection labels
// The same texts describe the elements 1 to 4 of dynamic_variables.
inline constexpr std::u16string_view kPvLabel = u"PV" u"|fr|VP" u"|de|PV" u"|kt|.b.PV.e.";
// Has four segments like kPvLabel. SV is the text in every language, and the |kt| segment marks it
// as a Latin passage with .b. and .e.
inline constexpr std::u16string_view kSvLabel = u"SV" u"|fr|SV" u"|de|SV" u"|kt|.b.SV.e.";
// Same shape as kSvLabel, with TV in every segment.
inline constexpr std::u16string_view kTvLabel = u"TV" u"|fr|TV" u"|de|TV" u"|kt|.b.TV.e.";
// Carries only three segments: default 4V, |fr| Var 4, and |kt|, with no |de| segment. In |kt|
// only the V is wrapped as Latin.
inline constexpr std::u16string_view kQvLabel = u"4V" u"|fr|Var 4" u"|kt|4.b.V.e.";

// ---------------------------------------------------------------- collection helps
inline constexpr std::u16string_view kPvHelp =
    u"Primary Variable- Digital representation that tracks the Analog Output(if it exists) Number 1, under "
    u"normal operating modes."
    u"|fr|Variable primaire- Représentation numérique qui suit la sortie analogique n° 1 (si elle existe) "
    u"dans les modes de fonctionnement normaux."
    u"|de|Primärvariable- Digitale Darstellung, die im normalen Betrieb dem Analogausgang Nr. 1 (falls "
    u"vorhanden) folgt."
    u"|kt|puraimari hennsuu- tuuzyouno unntenn mo-dode .b.1.e.bannno anarogu syuturyoku (arubaai)ni "
    u"tuizyuusuru dezitaru hyougenndesu.";
// Help of the sv record, parallel to kPvHelp with output number 2. Each piece ends with the space
// or punctuation that separates it from the next once the literals join, so moving a break must
// keep that spacing.
inline constexpr std::u16string_view kSvHelp =
    u"Secondary Variable- Digital representation that tracks the Analog Output(if it exists) Number 2, under "
    u"normal operating modes."
    u"|fr|Variable secondaire- Représentation numérique qui suit la sortie analogique n° 2 (si elle existe) "
    u"dans les modes de fonctionnement normaux."
    u"|de|Sekundärvariable- Digitale Darstellung, die im normalen Betrieb dem Analogausgang Nr. 2 (falls "
    u"vorhanden) folgt."
    u"|kt|sekanndari hennsuu- tuuzyouno unntenn mo-dode .b.2.e.bannno anarogu syuturyoku (arubaai)ni "
    u"tuizyuusuru dezitaru hyougenndesu.";
// Help of the tv record, with output number 3. Unlike the pv and sv helps, its |kt| segment opens
// with dai and a Latin 3 rather than a romanised word.
inline constexpr std::u16string_view kTvHelp =
    u"Tertiary Variable- Digital representation that tracks Analog Output(if it exists) Number 3, under normal "
    u"operating modes."
    u"|fr|Variable tertiaire- Représentation numérique qui suit la sortie analogique n° 3 (si elle existe) "
    u"dans les modes de fonctionnement normaux."
    u"|de|Tertiärvariable- Digitale Darstellung, die im normalen Betrieb dem Analogausgang Nr. 3 (falls "
    u"vorhanden) folgt."
    u"|kt|dai.b.3.e. hennsuu- tuuzyouno unntenn mo-dode .b.3.e.bannno anarogu syuturyoku (arubaai)ni "
    u"tuizyuusuru dezitaru hyougenndesu.";
// Help of the qv record, with output number 4. Its |kt| segment is built like the tv one, and it
// carries all four segments, unlike kQvLabel.
inline constexpr std::u16string_view kQvHelp =
    u"4th Variable- Digital representation that tracks Analog Output(if it exists) Number 4, under normal "
    u"operating modes."
    u"|fr|4e variable- Représentation numérique qui suit la sortie analogique n° 4 (si elle existe) dans les "
    u"modes de fonctionnement normaux."
    u"|de|4. Variable- Digitale Darstellung, die im normalen Betrieb dem Analogausgang Nr. 4 (falls "
    u"vorhanden) folgt."
    u"|kt|dai.b.4.e. hennsuu- tuuzyouno unntenn mo-dode .b.4.e.bannno anarogu syuturyoku (arubaai)ni "
    u"tuizyuusuru dezitaru hyougenndesu.";

// ---------------------------------------------------------------- member descriptions
inline constexpr std::u16string_view kDigitalUnitsDesc = u"Unit" u"|fr|Unité phys" u"|de|Phys.Einheit" u"|kt|tanni";
// Short descriptions use one literal per segment. This one and kDigitalUnitsDesc head the two
// units members, which share kUnitHelp.
inline constexpr std::u16string_view kSensorUnitsDesc =
    u"Snsr unit" u"|fr|Unité capt" u"|de|Sensoreinheit" u"|kt|sennsa-rimiltuto";
// The upper sensor limit abbreviation. The |kt| segment keeps the Latin USL, and French uses MaxG.
inline constexpr std::u16string_view kUpperSensorLimitDesc =
    u"USL" u"|fr|MaxG" u"|de|Ob.Meßb.grenze" u"|kt|.b.USL.e.";
// Counterpart of kUpperSensorLimitDesc, with LSL and MinG.
inline constexpr std::u16string_view kLowerSensorLimitDesc =
    u"LSL" u"|fr|MinG" u"|de|Unt.Meßb.grenze" u"|kt|.b.LSL.e.";
// Description of MINIMUM_SPAN, paired with kMinimumSpanHelp.
inline constexpr std::u16string_view kMinimumSpanDesc =
    u"Min span" u"|fr|EMR mini" u"|de|Min.Meßspanne" u"|kt|saisyou supann";
// Short enough that all four segments fit on the declaring line.
inline constexpr std::u16string_view kDampingValueDesc = u"Damp" u"|fr|Amort" u"|de|Dämpfung" u"|kt|dannpinngu";
// AO is the text of both the default and |fr| segments, and |kt| wraps it as Latin.
inline constexpr std::u16string_view kAnalogValueDesc = u"AO" u"|fr|AO" u"|de|Analogausgang" u"|kt|.b.AO.e.";
// The |kt| Latin passage includes the space after AO, so the romanised word follows the closing
// marker directly.
inline constexpr std::u16string_view kAlarmCodeDesc =
    u"AO Alrm typ" u"|fr|Type al SA" u"|de|An.ausg.Alarmtyp" u"|kt|.b.AO .e.ara-mutaipu";
// The % stays outside the Latin markers here, whereas kPercentRangeHelp wraps it in .b. and .e.
inline constexpr std::u16string_view kPercentRangeDesc = u"% rnge" u"|fr|% éch" u"|de|% Meßspanne" u"|kt|% rennzi";
// The German segment spells Uebertr. without an umlaut, while kTransferFunctionHelp uses Ü.
inline constexpr std::u16string_view kTransferFunctionDesc =
    u"Xfer fnctn" u"|fr|Fonct tr" u"|de|Uebertr.funkt." u"|kt|dennsou taipu";
// Description of RANGE_UNITS, distinct from the two unit descriptions above and paired with
// kRangeUnitsHelp.
inline constexpr std::u16string_view kRangeUnitsDesc =
    u"Rnge unit" u"|fr|Unité échelle" u"|de|Einheit" u"|kt|rennzi tanni";
// The Latin URV in |kt|, with French VHE and German Meßende, the same German term the helps use.
inline constexpr std::u16string_view kUpperRangeValueDesc = u"URV" u"|fr|VHE" u"|de|Meßende" u"|kt|.b.URV.e.";
// The Latin LRV in |kt|, with French VBE and German Meßanfang, matching kLowerRangeValueHelp.
inline constexpr std::u16string_view kLowerRangeValueDesc = u"LRV" u"|fr|VBE" u"|de|Meßanfang" u"|kt|.b.LRV.e.";
// The |kt| segment mixes a romanised word with the Latin S/N.
inline constexpr std::u16string_view kSensorSerialNumberDesc =
    u"Snsr s/n" u"|fr|N° série capt" u"|de|Sensor Seriennr." u"|kt|sennsa- .b.S/N.e.";

// ---------------------------------------------------------------- member helps
// DIGITAL_UNITS and SENSOR_UNITS share this one.
inline constexpr std::u16string_view kUnitHelp =
    u"Field Device Variable Unit- Engineering unit to be displayed with the Digital Value representation, "
    u"Minimum Span, Upper Range Value, Lower Range Value, Lower Sensor Limit, and Upper Sensor Limit."
    u"|fr|Unité de la variable de l'instrument- Unité physique affichée avec la valeur numérique, l'étendue "
    u"minimale, les valeurs haute et basse d'échelle et les limites basse et haute du capteur."
    u"|de|Einheit der Feldgerätevariablen- Physikalische Einheit, mit der Digitalwert, minimale Meßspanne, "
    u"Meßende, Meßanfang sowie untere und obere Meßbereichsgrenze angezeigt werden."
    u"|kt|fwi-rudodebaisu hennsuuno tanni- dezitaru ti, saisyou supann, .b.URV.e., .b.LRV.e., .b.LSL.e., "
    u".b.USL.e.to tomoni hyouzisareru kougaku tannidesu.";
// Help of DIGITAL_VALUE. That member has no description constant, and its row in kDynamicMembers
// leaves description empty.
inline constexpr std::u16string_view kDigitalValueHelp =
    u"Field Device Variable Value- Digital value that changes magnitude with respect to time with no user "
    u"intervention."
    u"|fr|Valeur de la variable de l'instrument- Valeur numérique dont l'amplitude varie dans le temps sans "
    u"intervention de l'utilisateur."
    u"|de|Wert der Feldgerätevariablen- Digitalwert, dessen Größe sich ohne Eingriff des Benutzers mit der "
    u"Zeit ändert."
    u"|kt|fwi-rudodebaisu hennsuuno ti- yu-zano sousa nasini zikanntotomoni ookisaga kawaru dezitaru "
    u"tidesu.";
// Help of UPPER_SENSOR_LIMIT. It refers to the upper range value, whose own help is
// kUpperRangeValueHelp.
inline constexpr std::u16string_view kUpperSensorLimitHelp =
    u"Upper Sensor Limit Value- Defines the maximum usable value for the Upper Range Value."
    u"|fr|Limite haute du capteur- Définit la valeur maximale utilisable pour la valeur haute d'échelle."
    u"|de|Obere Meßbereichsgrenze- Legt den größten zulässigen Wert für das Meßende fest."
    u"|kt|.b.USL.e.ti- .b.URV.e.ni siyou dekiru saidaitiwo teigisimasu.";
// Mirror of kUpperSensorLimitHelp for the lower limit and the lower range value.
inline constexpr std::u16string_view kLowerSensorLimitHelp =
    u"Lower Sensor Limit Value- Defines the minimum usable value for the Lower Range Value."
    u"|fr|Limite basse du capteur- Définit la valeur minimale utilisable pour la valeur basse d'échelle."
    u"|de|Untere Meßbereichsgrenze- Legt den kleinsten zulässigen Wert für den Meßanfang fest."
    u"|kt|.b.LSL.e.ti- .b.LRV.e.ni siyou dekiru saisyoutiwo teigisimasu.";
// Help of MINIMUM_SPAN. The |kt| segment names URV and LRV as Latin passages, as kRangeUnitsHelp
// does.
inline constexpr std::u16string_view kMinimumSpanHelp =
    u"Minimum Span Value- Defines the smallest allowable difference between the Upper Range Value and the "
    u"Lower Range Value."
    u"|fr|Étendue minimale- Définit le plus petit écart admissible entre les valeurs haute et basse "
    u"d'échelle."
    u"|de|Minimale Meßspanne- Legt die kleinste zulässige Differenz zwischen Meßende und Meßanfang fest."
    u"|kt|saisyou supann- .b.URV.e.to .b.LRV.e.no aidade yurusareru saisyouno sawo teigisimasu.";
// A long help split over eight pieces. Each break falls after a space, so the joined sentences
// keep their word gaps.
inline constexpr std::u16string_view kDampingValueHelp =
    u"Damping Value- Damping time constant applied to both the Digital Value representation and Analog Value "
    u"of the respective Analog Output. The units of this variable are always in seconds."
    u"|fr|Amortissement- Constante de temps d'amortissement appliquée à la valeur numérique et à la valeur "
    u"analogique de la sortie analogique correspondante. Cette variable est toujours exprimée en secondes."
    u"|de|Dämpfung- Dämpfungszeitkonstante für den Digitalwert und den Analogwert des zugehörigen "
    u"Analogausgangs. Die Einheit dieser Variablen ist immer Sekunden."
    u"|kt|dannpinngu ti- dezitaru tito taiousuru anarogu syuturyokuno anarogu tino ryouhouni "
    u"tekiyousareru dannpinngu zikann teisuudesu. tannihatuneni byoudesu.";
// Help of ANALOG_VALUE, paired with kAnalogValueDesc.
inline constexpr std::u16string_view kAnalogValueHelp =
    u"Analog Output Value- Value that tracks the Digital Value representation, under normal operating modes."
    u"|fr|Valeur de la sortie analogique- Valeur qui suit la valeur numérique dans les modes de "
    u"fonctionnement normaux."
    u"|de|Analogausgangswert- Wert, der im normalen Betrieb dem Digitalwert folgt."
    u"|kt|.b.AO.e.ti- tuuzyouno unntenn mo-dode dezitaru tini tuizyuusuru tidesu.";
// The default, |fr| and |de| segments each end with a separate note introduced by NOTE- or
// HINWEIS-.
inline constexpr std::u16string_view kAlarmCodeHelp =
    u"Analog Output Alarm Type- Defines how the Analog Output will respond when the Field Device detects that "
    u"the Analog Output may not be tracking the associated Field Device Variable. NOTE- The Digital Value "
    u"representation may not be determinate."
    u"|fr|Type d'alarme de la sortie analogique- Définit la réaction de la sortie analogique lorsque "
    u"l'instrument détecte qu'elle ne suit peut-être plus la variable associée. NOTE- La valeur numérique "
    u"peut alors être indéterminée."
    u"|de|Alarmtyp des Analogausgangs- Legt fest, wie der Analogausgang reagiert, wenn das Feldgerät "
    u"erkennt, daß er der zugehörigen Feldgerätevariablen möglicherweise nicht folgt. HINWEIS- Der "
    u"Digitalwert ist dann eventuell unbestimmt."
    u"|kt|.b.AO .e.ara-mutaipu- anarogu syuturyokuga kanrennsuru hennsuuni tuizyuusiteinai kanouseiwo "
    u"fwi-rudodebaisuga kennsyutusita tokino anarogu syuturyokuno outouwo teigisimasu. tyuui- dezitaru "
    u"tiha kakuteisinai baaiga arimasu.";
// The default, French and German segments each state that the unit is always percent. The |kt|
// segment wraps % as Latin.
inline constexpr std::u16string_view kPercentRangeHelp =
    u"Percent of Range- Variable that tracks the Digital Value representation with respect to the range "
    u"defined by the Lower Range Value and Upper Range Value, for normal operating modes. The units of this "
    u"variable are always in percent."
    u"|fr|Pourcentage d'échelle- Variable qui suit la valeur numérique par rapport à l'échelle définie par "
    u"les valeurs basse et haute d'échelle, dans les modes de fonctionnement normaux. Cette variable est "
    u"toujours exprimée en pour cent."
    u"|de|Prozent der Meßspanne- Variable, die im normalen Betrieb dem Digitalwert bezogen auf den durch "
    u"Meßanfang und Meßende festgelegten Bereich folgt. Die Einheit dieser Variablen ist immer Prozent."
    u"|kt|rennzi .b.%.e.- tuuzyouno unntenn mo-dode .b.LRV.e.to .b.URV.e.de sadamerareta rennzini "
    u"taisite dezitaru tini tuizyuusuru hennsuudesu. tannihatuneni pa-senntodesu.";
// Help of TRANSFER_FUNCTION. Every segment says the function leaves the digital value unaffected.
inline constexpr std::u16string_view kTransferFunctionHelp =
    u"Transfer Function- Defines the transformation function that will be applied from the Field Device "
    u"Variable to the Analog Output, and Percent Range. The Transfer Function does not affect the Digital "
    u"Value representation."
    u"|fr|Fonction de transfert- Définit la fonction de transformation appliquée de la variable de "
    u"l'instrument à la sortie analogique et au pourcentage d'échelle. Elle n'a pas d'effet sur la valeur "
    u"numérique."
    u"|de|Übertragungsfunktion- Legt die Funktion fest, mit der die Feldgerätevariable auf den "
    u"Analogausgang und die Prozent der Meßspanne abgebildet wird. Sie hat keinen Einfluß auf den "
    u"Digitalwert."
    u"|kt|dennsou kannsuu- fwi-rudodebaisu hennsuukara anarogu syuturyoku oyobi rennzi .b.%.e.he "
    u"tekiyousareru hennkann kannsuuwo teigisimasu. dezitaru tiniha eikyousimasenn.";
// Help of RANGE_UNITS. It is narrower than kUnitHelp and names only the two range values.
inline constexpr std::u16string_view kRangeUnitsHelp =
    u"Range Unit- Engineering unit to be displayed with the Upper Range Value and Lower Range Value."
    u"|fr|Unité d'échelle- Unité physique affichée avec les valeurs haute et basse d'échelle."
    u"|de|Bereichseinheit- Physikalische Einheit, mit der Meßende und Meßanfang angezeigt werden."
    u"|kt|rennzi tanni- .b.URV.e.to .b.LRV.e.to tomoni hyouzisareru kougaku tannidesu.";
// The default segment is split mid-sentence after Analog Value. The next piece begins with a
// space, which the joined string needs to keep the words apart.
inline constexpr std::u16string_view kUpperRangeValueHelp =
    u"Upper Range Value- Defines the operational endpoint from which the Analog Value, and the 100% point of "
    u"the Percent Range are derived. In addition, the Upper Range Value defines an operational endpoint which "
    u"the alarms associated with the Analog Value,"
    u" and the alarms associated with the Digital Value representation are derived."
    u"|fr|Valeur haute d'échelle- Définit le point de fonctionnement dont sont dérivés la valeur analogique "
    u"et le point 100 % du pourcentage d'échelle, ainsi que les alarmes associées à la valeur analogique et "
    u"à la valeur numérique."
    u"|de|Meßende- Legt den Betriebsendpunkt fest, aus dem der Analogwert und der 100-%-Punkt der Prozent "
    u"der Meßspanne sowie die Alarme von Analogwert und Digitalwert abgeleitet werden."
    u"|kt|.b.URV.e.- anarogu ti, rennzi .b.%.e.no .b.100%.e.tenn, oyobi anarogu tito dezitaru tino "
    u"ara-muno motoninaru unntenn tennwo teigisimasu.";
// Same split as kUpperRangeValueHelp, this time after "and", with the space again leading the next
// piece.
inline constexpr std::u16string_view kLowerRangeValueHelp =
    u"Lower Range Value- Defines the operational endpoint from which the Analog Value, and the 0% point of the "
    u"Percent Range are derived. In addition, the Lower Range Value defines an operational endpoint which the "
    u"alarms associated with the Analog Value, and"
    u" the alarms associated with the Digital Value representation are derived."
    u"|fr|Valeur basse d'échelle- Définit le point de fonctionnement dont sont dérivés la valeur analogique "
    u"et le point 0 % du pourcentage d'échelle, ainsi que les alarmes associées à la valeur analogique et à "
    u"la valeur numérique."
    u"|de|Meßanfang- Legt den Betriebsendpunkt fest, aus dem der Analogwert und der 0-%-Punkt der Prozent "
    u"der Meßspanne sowie die Alarme von Analogwert und Digitalwert abgeleitet werden."
    u"|kt|.b.LRV.e.- anarogu ti, rennzi .b.%.e.no .b.0%.e.tenn, oyobi anarogu tito dezitaru tino "
    u"ara-muno motoninaru unntenn tennwo teigisimasu.";
// No Japanese segment.
inline constexpr std::u16string_view kSensorSerialNumberHelp =
    u"Sensor Serial Number- Uniquely identifies the sensor from which the Digital Value representation or "
    u"Field Device variable is primarily derived."
    u"|fr|Numéro de série du capteur- Identifie de façon unique le capteur dont la valeur numérique ou la "
    u"variable de l'instrument est principalement dérivée."
    u"|de|Sensor-Seriennummer- Kennzeichnet eindeutig den Sensor, aus dem der Digitalwert oder die "
    u"Feldgerätevariable hauptsächlich abgeleitet wird.";

}  // namespace ddc::structures::dynvar
