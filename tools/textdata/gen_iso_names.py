#!/usr/bin/env python3
"""Writes Quillonview/tabledecoder/IsoNameTables.cpp: the language (ISO 639-2) and country
(ISO 3166-1 alpha-3) name tables shown beside 24-bit language and country codes.

The codes are the ones broadcast tables used when the program's tables were drawn up: an early
edition of ISO 639-2 with both the bibliographic and the terminology forms and a few older
broadcast codes, and an ISO 3166 edition that still lists Yugoslavia, Zaire and their times.
The English names come from Debian's iso-codes (package iso-codes, /usr/share/iso-codes/json),
with these rules:
  - languages: the first of the alternative names ("Catalan; Valencian" gives "Catalan"); a
    collective code is written "X (Other)" as the early edition did ("Afro-Asiatic languages"
    gives "Afro-Asiatic (Other)"); the codes iso-codes no longer has, and a few spellings of the
    early tables, come from the OLD_LANGUAGES and LANGUAGE_SPELLINGS lists below;
  - three codes have two rows, and the first row wins at lookup ("ine", "mak", "ssw");
  - countries: the name in title case ("Korea, Republic of" gives "Korea, Republic Of"); the
    withdrawn codes take the short names in OLD_COUNTRIES.

Usage: gen_iso_names.py <output.cpp> [iso-codes json folder]
"""
import json
import os
import sys

LANGUAGE_CODES = """
aar abk ace ach ada afa afh afr aka akk alb ale alg amh ang apa ara arc arm arn arp art arw asm ath
ava ave awa aym aze bad bai bak bal bam ban baq bas bat bej bel bem ben ber bho bih bik bin bis bla
bnt bod bra bre bua bug bul bur cad cai car cat cau ceb cel ces cha chb che chg chi chm chn cho chr
chu chv chy cop cor cos cpe cpf cpp cre cro crp cus cym cze dak dan del deu din div doi dra dua dum
dut dyu dzo efi egy eka ell elx eng enm epo esk esl est eus ewe ewo fan fao fas fat fij fin fiu fon
fra fre frm fro fry ful gaa gae gai gay gdh gem geo ger gez gil glg gmh goh gon got grb grc gre grn
guj hai hau haw heb her hil him hin hmo hun hup hye iba ibo ice ijo iku ilo ina inc ind ine ipk ira
iri iro isl ita jav jaw jpn jpr jrb kaa kab kac kal kam kan kar kas kat kau kaw kaz kha khi khm kho
kik kin kir kok kom kon kor kpe kro kru kua kum kur kus kut lad lah lam lao lat lav lez lin lit lol
loz ltz lub lug lui lun luo mac mad mag mah mai mak mal man mao map mar mas max may men mga mic min
mis mkh mlg mlt mni mno moh mol mon mos mri msa mul mun mus mwr mya myn nah nai nau nav nbl nde ndo
nep new nic niu nla nno non nor nso nub nya nym nyn nyo nzi oci oji ori orm osa oss ota oto paa pag
pal pam pan pap pau peo per phn pli pol pon por pra pro pus que raj rar roa roh rom ron rum run rus
sad sag sah sai sal sam san sco scr sel sem sga shn sid sin sio sit sla slk slo slv smi smo sna snd
sog som son sot spa sqi srb srd srr ssa ssw suk sun sus sux sve swa swe syr tah tam tat tel tem ter
tgk tgl tha tib tig tir tiv tli tmh tog ton tru tsi tsn tso tuk tum tur tut twi tyv uga uig ukr umb
und urd uzb vai ven vie vol vot wak wal war was wel wen wol xho yao yap yid yor zap zen zha zho zul
zun""".split()

# Codes of the early tables that iso-codes no longer lists.
OLD_LANGUAGES = {
    "cro": "Croatian", "esk": "Eskimo (Other)", "esl": "Spanish", "gae": "Gaelic (Scots)",
    "gai": "Irish", "gdh": "Gaelic (Scots)", "iri": "Irish", "jaw": "Javanese", "kus": "Kusaie",
    "max": "Manx", "mol": "Moldavian", "nla": "Dutch", "scr": "Serbo-Croatian", "srb": "Serbian",
    "sve": "Swedish", "tru": "Truk",
}

# Spellings of the early tables that differ from the rules above.
LANGUAGE_SPELLINGS = {
    "ina": "Interlingua (International Auxiliary language Association",
    "mak": "Macedonian",
    "mis": "Miscellaneous languages",
    "mkh": "Mon-Kmer (Other)",
    "ssw": "Siswant",
}

# Second rows of codes that occur twice; the first row wins at lookup.
LANGUAGE_SECOND_ROWS = {"ine": "Interlingue", "mak": "Makasar", "ssw": "Swazi"}

# Collective codes that keep their name (they are not "(Other)" groups).
NOT_COLLECTIVE = {"mul", "mis"}

COUNTRY_CODES = """
abw afg ago aia alb and ant are arg arm asm ata atf atg aus aut aze bdi bel ben bfa bgd bgr bhr bhs
bih blr blz bmu bol bra brb brn btn bvt bwa caf can cck che chl chn civ cmr cog cok col com cpv cri
cub cxr cym cyp cze deu dji dma dnk dom dza ecu egy eri esh esp est eth fin fji flk fra fro fsm fxx
gab gbr geo gha gib gin glp gmb gnb gnq grc grd grl gtm guf gum guy hkg hmd hnd hrv hti hun idn ind
iot irl irn irq isl isr ita jam jor jpn kaz ken kgz khm kir kna kor kwt lao lbn lbr lby lca lie lka
lso ltu lux lva mac mar mco mda mdg mdv mex mhl mkd mli mlt mmr mng mnp moz mrt msr mtq mus mwi mys
myt nam ncl ner nfk nga nic niu nld nor npl nru nzl omn pak pan pcn per phl plw png pol pri prk prt
pry pyf qat reu rom rus rwa sau sdn sen sgp sgs shn sjm slb sle slv smr som spm stp sur svk svn swe
swz syc syr tca tcd tgo tha tjk tkl tkm tmp ton tto tun tur tuv twn tza uga ukr umi ury usa uzb vat
vct ven vgb vir vnm vut wlf wsm yem yug zaf zar zmb zwe""".split()

OLD_COUNTRIES = {
    "ant": "Netherlands Antilles", "fxx": "France, Metropolitan", "rom": "Romania",
    "tmp": "East Timor", "yug": "Yugoslavia", "zar": "Zaire",
}


def language_names(folder):
    rows = json.load(open(os.path.join(folder, "iso_639-2.json"), encoding="utf-8"))["639-2"]
    names = {}
    for row in rows:
        for key in ("alpha_3", "bibliographic"):
            if key in row:
                names.setdefault(row[key], row["name"])
    return names


def language_name(code, names):
    if code in LANGUAGE_SPELLINGS:
        return LANGUAGE_SPELLINGS[code]
    if code in OLD_LANGUAGES:
        return OLD_LANGUAGES[code]
    if code not in names:
        raise SystemExit(f"no name for language code {code}")
    name = names[code].split("; ")[0]
    if name.endswith(" languages") and code not in NOT_COLLECTIVE:
        name = name[: -len(" languages")] + " (Other)"
    return name


def title_case(name):
    return " ".join(word[:1].upper() + word[1:] for word in name.split(" "))


def country_name(code, names):
    if code in OLD_COUNTRIES:
        return OLD_COUNTRIES[code]
    if code not in names:
        raise SystemExit(f"no name for country code {code}")
    return title_case(names[code])


def literal(text):
    out = []
    for ch in text:
        if ch in '"\\':
            out.append("\\" + ch)
        elif 0x20 <= ord(ch) < 0x7F:
            out.append(ch)
        else:
            out.append(f"\\u{ord(ch):04X}")
    return 'u"' + "".join(out) + '"'


def main():
    if len(sys.argv) not in (2, 3):
        raise SystemExit(__doc__)
    folder = sys.argv[2] if len(sys.argv) == 3 else "/usr/share/iso-codes/json"
    languages = language_names(folder)
    countries = {row["alpha_3"].lower(): row["name"] for row in
                 json.load(open(os.path.join(folder, "iso_3166-1.json"), encoding="utf-8"))["3166-1"]}
    if len(set(LANGUAGE_CODES)) != 426 or len(set(COUNTRY_CODES)) != 239:
        raise SystemExit("code lists changed")

    language_rows = []
    for code in LANGUAGE_CODES:
        language_rows.append((code, language_name(code, languages)))
        if code in LANGUAGE_SECOND_ROWS:
            language_rows.append((code, LANGUAGE_SECOND_ROWS[code]))
    country_rows = [(code, country_name(code, countries)) for code in COUNTRY_CODES]

    out = []
    w = out.append
    w("// Generated by tools/textdata/gen_iso_names.py; do not edit by hand.")
    w("// Language and country names by three-letter code; where a code has two rows the first wins.")
    w("")
    w('#include "Quillonview/tabledecoder/IsoNameTables.h"')
    w("")
    w("namespace TableDecoder::IsoNameTables {")
    w("")
    w(f"const IsoNameRow kIso639Rows[{len(language_rows)}] = {{")
    for code, name in language_rows:
        w(f"    {{u\"{code}\", {literal(name)}}},")
    w("};")
    w("")
    w(f"const IsoNameRow kIso3166Rows[{len(country_rows)}] = {{")
    for code, name in country_rows:
        w(f"    {{u\"{code}\", {literal(name)}}},")
    w("};")
    w("")
    w("}  // namespace TableDecoder::IsoNameTables")
    with open(sys.argv[1], "w", encoding="ascii") as f:
        f.write("\n".join(out) + "\n")
    print(f"{len(language_rows)} language rows, {len(country_rows)} country rows")


if __name__ == "__main__":
    main()
