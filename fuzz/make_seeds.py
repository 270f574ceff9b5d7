#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

The seeds are small inputs of our own that reach the main paths of each reader; the fuzzer
mutates copies of them. Run it again after changing it; the files it writes are committed.
"""
import io
import os
import zipfile
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def dbf(fields, records, version=0x03, deleted=(), trailer=b"\x1a", date=(124, 1, 15)):
    """A dBASE III table image: fields are (name, type, width, decimals)."""
    header_len = 32 + 32 * len(fields) + 1
    rec_len = 1 + sum(f[2] for f in fields)
    head = struct.pack("<B3BIHH", version, *date, len(records), header_len, rec_len)
    head += b"\x00" * 17 + b"\x01" + b"\x00" * 2  # byte 29: code page 437
    assert len(head) == 32
    for name, ftype, width, decimals in fields:
        d = name.encode("ascii").ljust(11, b"\x00") + ftype.encode("ascii") + b"\x00" * 4
        d += bytes([width, decimals]) + b"\x00" * 14
        assert len(d) == 32
        head += d
    head += b"\x0d"
    body = b""
    for i, rec in enumerate(records):
        body += b"*" if i in deleted else b" "
        for (name, ftype, width, _), value in zip(fields, rec):
            raw = value.encode("cp437")
            if ftype in "NF":
                raw = raw.rjust(width)
            assert len(raw) <= width, (name, value)
            body += raw.ljust(width)
    return head + body + trailer


QUESTION = [
    ("QUESTION", "C", 128, 0),
    ("ANSWER_A", "C", 40, 0),
    ("ANSWER_B", "C", 40, 0),
    ("ANSWER_C", "C", 40, 0),
    ("ANSWER_D", "C", 40, 0),
    ("CORRECT", "C", 1, 0),
    ("CATEGORY", "N", 2, 0),
    ("VIEWED", "C", 1, 0),
]

SMALL_QUESTION = [
    ("QUESTION", "C", 24, 0),
    ("ANSWER_A", "C", 6, 0),
    ("ANSWER_B", "C", 6, 0),
    ("ANSWER_C", "C", 6, 0),
    ("ANSWER_D", "C", 6, 0),
    ("CORRECT", "C", 1, 0),
    ("CATEGORY", "F", 3, 0),
    ("VIEWED", "C", 1, 0),
]

MIXED = [
    ("NAME", "C", 10, 0),
    ("price", "N", 7, 2),
    ("RATIO", "F", 6, 3),
    ("DAY", "D", 8, 0),
    ("OK", "L", 1, 0),
    ("NOTES", "M", 10, 0),
]


def dbf_seeds():
    return {
        "question": dbf(QUESTION, [
            ("What colour is a clear daytime sky?", "Blue", "Green", "Red", "Yellow", "A", "1", "N"),
            ("How many legs has a spider?", "Six", "Eight", "Ten", "Four", "B", "6", "Y"),
            ("Which planet is nearest the sun?", "Venus", "Earth", "Mercury", "Mars", "C", "3", " "),
        ]),
        "question-empty": dbf(QUESTION, []),
        "question-small": dbf(SMALL_QUESTION, [
            ("Two plus two?", "3", "4", "5", "22", "B", "2", "N"),
            ("Ice is frozen...", "water", "milk", "oil", "sand", "A", " ", "N"),
        ], trailer=b""),
        "mixed": dbf(MIXED, [
            ("pen", "1.50", "0.125", "20240115", "T", "         1"),
            ("blank", "", "", "        ", "?", ""),
            ("wrong", "**", "-", "2024011", "x", "abc"),
            ("minus", "-3", "+.5", "19991231", "F", "        12"),
        ], version=0x83, deleted=(2,)),
        "one-field": dbf([("X", "C", 1, 0)], [("a",), ("b",), ("c",), ("",)]),
        "locked": bytes([0xFD]) + dbf([("X", "C", 1, 0)], [("a",)])[1:],
        "header-only": dbf([("X", "C", 1, 0)], [])[:32],
    }


KEYS = {
    "cursor-keys": b"\x1b[A\x1b[B\x1b[C\x1b[D\x1bOA\x1bOB\x1bOC\x1bOD",
    "modified-keys": b"\x1b[1;5A\x1b[1;2D\x1b[3;5~\x1b[1;3H\x1b[1;2P",
    "editing-keys": b"\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~\x1b[7~\x1b[8~\x1b[H\x1b[F",
    "function-keys": b"\x1bOP\x1bOQ\x1bOR\x1bOS\x1b[15~\x1b[17~\x1b[24~\x1b[[A\x1b[[E",
    "rxvt-keys": b"\x1b[5$\x1b[2^\x1b[3@",
    "keypad": b"\x1bOM\x1bOq\x1bOk\x1bOj\x1bOX",
    "text": b"aQ q\r\n\r\x7f\x08\t1234",
    "utf8": "é€─│█ñ".encode("utf-8") + b"\xc3(\xe2\x82\xf0\x9f\x98\x80\xed\xa0\x80",
    "escapes": b"\x1b\x1b\x1ba\x1b\r\x1b(B\x1b#8\x1bc",
    "strings": b"\x1b]0;title\x07\x1bP1$r0m\x1b\\\x1b_x\x1b\\q",
    "replies": b"\x1b[24;80R\x1b[?1;2c\x1b[>0;276;0c\x1b[?2004$y",
    "overlong": b"\x1b[" + b"1;" * 40 + b"A" + b"z",
}

COLOUR = {
    "start-up": b"W/N,N/W,N,N,N/W",
    "pairs": b"GR+/R,w+/gr,n+,/b,//b",
    "letters": b"rb+*u/bg,i,x,W+,N",
    "numbers": b"14/1,255/300,7/15,0,12+*",
    "two-colour-lists": b"W+/B,GR+/R,B,N\n,,,,RB/W",
    "left-out": b",N/W,,  ,\nW/B,N/G",
    "empty-second": b"B+/R\n",
    "oddities": b"Q/Z,9 9,+,*,U,/,  ,X+I,\t",
}


CSV = {
    "questions": b"question,answer_a,answer_b,answer_c,answer_d,correct,category\n"
                 b"What colour is a clear daytime sky?,Blue,Green,Red,Yellow,A,1\n"
                 b"How many legs has a spider?,Six,Eight,Ten,Four,b,6\n",
    "quoted": b"Question,Answer_A,Answer_B,Answer_C,Answer_D,Correct,Category,Viewed\r\n"
              b"\"Which word means \"\"hello\"\", in short?\",Hi,\"Bye, now\",Yo,Ok,A,2,Y\r\n"
              b"\"Two\nlines\",a,b,c,d,C,3,\r\n",
    "reordered": "\ufeffcategory, correct ,answer_d,answer_c,answer_b,answer_a,QUESTION\n"
                 "4,D,Caf\u00e9,Na\u00efve,\u00bd,\u2500\u2502,Which of these is a box glyph?\n"
                 "\n"
                 "5,A,   padded   ,x,y,z,  Leading blanks stay  \n".encode("utf-8"),
    "faults": b"question,answer_a,answer_b,answer_c,answer_d,correct,category\n"
              b"Bad \"quote,a,b,c,d,A,1\n"
              b"\"closed\" early,a,b,c,d,E,7\n"
              b"\xff\xfe,a,b,c,d,A,1\n"
              b"too few,a,b\n"
              b"\"never closed,a,b,c,d,A,1\n",
    "unknown-column": b"question,answer_a,answer_b,answer_c,answer_d,correct,category,points\n",
    "lone-cr": b"question,answer_a,answer_b,answer_c,answer_d,correct,category\rQ?,a,b,c,d,a,1\r,",
    "semicolons": "question;answer_a;answer_b;answer_c;answer_d;correct;category;viewed\r\n"
                  "\u201cCurly\u201d \u2013 quotes\u2026 and 6\u00d77?;a;\"b; c\";c;d;B;2;Y\r\n"
                  "Soft\u00adhyphen\u200b and \u2009thin?;\u2019;x;y;z;A;3;\r\n".encode("utf-8"),
    "tabs": b"question\tanswer_a\tanswer_b\tanswer_c\tanswer_d\tcorrect\tcategory\n"
            b"Tab, separated?\t1\t2\t3\t4\td\t5\n",
    "windows-1252": b"question;answer_a;answer_b;answer_c;answer_d;correct;category\r\n"
                    b"Caf\xe9 \x93cr\xe8me\x94 \x96 \x80?;\xe0;\xfc;\x8a;\x81;A;1\r\n",
    "wrong-separator": b"question;answer_a;answer_b;answer_c;answer_d;correct;category\n"
                       b"Q,x?;a;b;c;d;A;1\n",
    "utf-16": "question,answer_a\n".encode("utf-16"),
}

# The example sentence of the database's documentation, in each of its encodings.
SENTENCE = "Don't forget that \u03c0 = 3.14 & doesn't equal 3."


def opentdb_response(encode):
    """A response of two questions, every text encoded as the database's `encode` does."""
    import base64
    import json
    import urllib.parse
    funcs = {
        "url3986": lambda s: urllib.parse.quote(s, safe="-_.~"),
        "urlLegacy": lambda s: urllib.parse.quote_plus(s, safe="-_."),
        "base64": lambda s: base64.b64encode(s.encode("utf-8")).decode("ascii"),
    }
    f = funcs[encode]
    items = [
        {"type": "multiple", "difficulty": "easy", "category": "General Knowledge",
         "question": SENTENCE, "correct_answer": "True \u2013 it is 3.14159\u2026",
         "incorrect_answers": ["2+2", "50%", "\u201cnone\u201d"]},
        {"type": "boolean", "difficulty": "easy", "category": "Science & Nature",
         "question": "Ice floats on water.", "correct_answer": "True", "incorrect_answers": ["False"]},
    ]
    out = [{k: [f(x) for x in v] if isinstance(v, list) else f(v) for k, v in it.items()}
           for it in items]
    return json.dumps({"response_code": 0, "results": out}).encode("ascii")


OPENTDB = {
    "questions": b"""{"response_code":0,"results":[
{"type":"multiple","difficulty":"easy","category":"General Knowledge",
 "question":"Which planet is known as the &quot;Red Planet&quot;?","correct_answer":"Mars",
 "incorrect_answers":["Venus","Jupiter","Saturn"]},
{"type":"boolean","question":"Ice floats on water.","correct_answer":"True","incorrect_answers":["False"]},
{"type":"multiple","question":"Caf&eacute; is French for&hellip;","correct_answer":"Coffee",
 "incorrect_answers":["Tea &amp; cake","&#8220;Bread&#8221;","&#x41;pple"]}]}""",
    "faults": b"""{"response_code":0,"results":[
{"type":"multiple","question":"","correct_answer":"x","incorrect_answers":["a","b"]},
{"type":"multiple","question":7,"correct_answer":null,"incorrect_answers":["a",1,"c"]},
{"type":"open","question":"?"},
[1,2,3],
{"type":"multiple","question":"Tab\there","correct_answer":"\u2603 snowman","incorrect_answers":["a","b","c"]},
{"type":"multiple","question":"A question far too long to fit: 0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789",
 "correct_answer":"yes","incorrect_answers":["no","maybe","0123456789012345678901234567890123456789x"]}]}""",
    "response-code": b"""{"response_code":1,"results":[]}""",
    "not-questions": b"""[{"results":[]}, {"response_code":"0"}]""",
    "broken": b"""{"results":[{"type":"multiple",""",
    "numbers": b"""{"response_code":0.0,"results":[],"x":[1e308,-0,12345678901234567890]}""",
    "mixed-types": b"""{"response_code":0,"results":[{"type":"bXVsdGlwbGU=","question":"UT8=",
"correct_answer":"YQ==","incorrect_answers":["Yg==","Yw==","ZA=="]},{"type":"multiple","question":"Q?",
"correct_answer":"a","incorrect_answers":["b","c","d"]}]}""",
    "bad-escapes": b"""{"response_code":0,"results":[{"type":"multiple","question":"Q%2%3F%ZZ",
"correct_answer":"a%","incorrect_answers":["%C3","%E2%80","%FF"]}]}""",
}


# The keys of fuzz_game's scripts, by the index the target gives each byte.
GAME_KEYS = {k: i for i, k in enumerate(
    ["space", "enter", "esc", "up", "down", "left", "right", "home", "end", "pgup", "pgdn",
     "A", "B", "C", "D", "b", "Q", "q", "R", "r", "x", "terminate"])}


def game(image, keys, hundredths=0):
    """A fuzz_game input: the key count, the time of day, the question file, the keys."""
    script = bytes(GAME_KEYS[k] for k in keys)
    return bytes([len(script)]) + struct.pack("<H", hundredths) + image + script


def locked(image):
    return bytes([0xFD]) + image[1:]


def game_seeds():
    three = [
        ("What colour is a clear daytime sky?", "Blue", "Green", "Red", "Yellow", "A", "1", "N"),
        ("How many legs has a spider?", "Six", "Eight", "Ten", "Four", "b", "6", "Y"),
        ("Which planet is nearest the sun?", "Venus", "Earth", "Mercury", "Mars", "C", "3", " "),
    ]
    all_asked = [r[:7] + ("Y",) for r in three]
    return {
        "answers-report-quit": game(locked(dbf(QUESTION, three)),
                                    ["space", "A", "space", "down", "enter", "space", "esc", "q"], 1234),
        "report-space-esc": game(locked(dbf(QUESTION, three)),
                                 ["x", "B", "space", "esc", "space", "esc", "Q"], 999),
        "reset-when-all-asked": game(locked(dbf(QUESTION, all_asked)),
                                     ["space", "up", "up", "enter", "space", "esc", "q"], 4242),
        "unlocked-small-fields": game(dbf(SMALL_QUESTION, [
            ("Two plus two?", "3", "4", "5", "22", "B", "2", "N"),
            ("Ice is frozen...", "water", "milk", "oil", "sand", "A", " ", "N"),
        ], trailer=b""), ["enter", "home", "end", "pgup", "pgdn", "enter", "space", "terminate"], 7),
        "terminate-in-round": game(locked(dbf(QUESTION, three)), ["space", "terminate"]),
        "no-questions": game(locked(dbf(QUESTION, [])), ["space", "R", "r", "down", "enter", "Q"]),
        "foreign-file": game(bytes([0xFD]) + b"7zXZ\x00\x00\x04\xe6\xd6\xb4F" + bytes(range(64)),
                             ["space", "R", "Q"]),
        "not-a-table": game(b"hello, world\n" * 4, ["space", "Q"]),
        "no-file": b"\x00\x00",
    }


ODS_NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
          'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
          'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"')


def ods_content(rows, name="Quiz", extra=""):
    """content.xml of a spreadsheet with one table; a row is a list of cells, a cell a text or
    (text, attributes)."""
    out = []
    for row in rows:
        cells = []
        for c in row:
            text, attrs = (c, "") if isinstance(c, str) else c
            cells.append('<table:table-cell office:value-type="string"%s><text:p>%s</text:p>'
                         '</table:table-cell>' % (attrs, text))
        out.append("<table:table-row>%s</table:table-row>" % "".join(cells))
    return ('<?xml version="1.0"?><office:document-content %s><office:body><office:spreadsheet>'
            '<table:table table:name="%s">%s%s</table:table></office:spreadsheet></office:body>'
            '</office:document-content>' % (ODS_NS, name, "".join(out), extra)).encode()


def zip_bytes(parts, stored=False):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED) as z:
        for name, data in parts:
            # A fixed time, so that the seeds come out the same on every run.
            info = zipfile.ZipInfo(name, date_time=(2027, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED
            z.writestr(info, data)
    return buf.getvalue()


HEADER = ["question", "answer_a", "answer_b", "answer_c", "answer_d", "correct", "category"]
QUIZ_ROWS = [HEADER, ["Capital of France?", "Paris", "Lyon", "Nice", "Metz", "A", "2"],
             ["Largest planet?", "Mars", "Venus", "Earth", "Jupiter", "D", "Love &amp; War"]]


def workbook_seeds():
    content = ods_content(QUIZ_ROWS)
    main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    sheet = ('<worksheet xmlns="%s"><sheetData><row r="1">' % main +
             "".join('<c r="%s1" t="s"><v>%d</v></c>' % (chr(65 + i), i) for i in range(7)) +
             '</row><row r="2"><c r="A2" t="inlineStr"><is><t>Capital?</t></is></c>'
             '<c r="B2" t="s"><v>7</v></c><c r="C2" s="1"><v>46085</v></c><c r="D2"><v>0.5</v></c>'
             '<c r="E2" t="b"><v>1</v></c><c r="F2" t="str"><v>A</v></c><c r="G2"><v>3</v></c>'
             '</row></sheetData></worksheet>')
    strings = ('<sst xmlns="%s">' % main + "".join("<si><t>%s</t></si>" % h for h in HEADER) +
               '<si><r><t>Pa</t></r><r><t>ris</t></r><rPh><t>x</t></rPh></si></sst>')
    styles = ('<styleSheet xmlns="%s"><numFmts><numFmt numFmtId="164" formatCode="DD/MM/YY"/>'
              '</numFmts><cellXfs><xf numFmtId="0"/><xf numFmtId="164"/></cellXfs></styleSheet>'
              % main)
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    xlsx = zip_bytes([
        ("_rels/.rels", '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/'
                        'relationships"><Relationship Id="r" Type="%s/officeDocument" '
                        'Target="xl/workbook.xml"/></Relationships>' % rel),
        ("xl/workbook.xml", '<workbook xmlns="%s" xmlns:r="%s"><workbookPr date1904="1"/><sheets>'
                            '<sheet name="Q" r:id="rId1"/></sheets></workbook>' % (main, rel)),
        ("xl/_rels/workbook.xml.rels",
         '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
         '<Relationship Id="rId1" Type="%s/worksheet" Target="worksheets/sheet1.xml"/>'
         '<Relationship Id="rId2" Type="%s/sharedStrings" Target="/xl/sharedStrings.xml"/>'
         '<Relationship Id="rId3" Type="%s/styles" Target="styles.xml"/></Relationships>'
         % (rel, rel, rel)),
        ("xl/worksheets/sheet1.xml", sheet), ("xl/sharedStrings.xml", strings),
        ("xl/styles.xml", styles)])
    repeated = ods_content([HEADER], extra=(
        '<table:table-row table:number-rows-repeated="3"><table:table-cell '
        'table:number-columns-repeated="2"><text:p>a<text:s text:c="3"/>b<text:line-break/>'
        '</text:p><office:annotation><text:p>note</text:p></office:annotation>'
        '</table:table-cell><table:covered-table-cell/><table:table-cell office:value-type='
        '"date"><text:p>03/04/27</text:p></table:table-cell></table:table-row>'
        '<table:table-row table:number-rows-repeated="1048576"><table:table-cell/>'
        '</table:table-row>'))
    return {
        "ods-archive": b"\x00" + zip_bytes([
            ("mimetype", "application/vnd.oasis.opendocument.spreadsheet"),
            ("content.xml", content)], stored=True),
        "xlsx-archive": b"\x00" + xlsx,
        "not-a-zip": b"\x00question,answer_a\n",
        "zip-without-sheet": b"\x00" + zip_bytes([("readme.txt", "hello")]),
        "ods-content": b"\x01" + content,
        "ods-repeats": b"\x01" + repeated,
        "ods-doctype": b"\x01" + b'<!DOCTYPE x [<!ENTITY a "aaaa">]><x>&a;</x>',
        "ods-two-tables": b"\x01" + content.replace(b"</office:spreadsheet>", ods_content(
            [["x"]], name="Second")[len(b'<?xml version="1.0"?><office:document-content ') +
                                    len(ODS_NS) + len(b"><office:body><office:spreadsheet>"):]),
        "xlsx-parts": b"\x02" + sheet.encode() + b"\x00" + strings.encode() + b"\x00" +
                      styles.encode(),
        "xlsx-bad-string-index": b"\x02" + sheet.replace("<v>7</v>", "<v>99</v>").encode() +
                                 b"\x00" + strings.encode(),
    }


def write(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def main():
    write("fuzz_dbf", dbf_seeds())
    # fuzz_keys reads its first byte as the way to cut the input into reads.
    write("fuzz_keys", {name: bytes([i * 37 % 256]) + data for i, (name, data) in enumerate(KEYS.items())})
    write("fuzz_colour", COLOUR)
    write("fuzz_csv", CSV)
    write("fuzz_opentdb", dict(OPENTDB, **{
        "encode-" + e: opentdb_response(e) for e in ("url3986", "urlLegacy", "base64")}))
    write("fuzz_game", game_seeds())
    write("fuzz_workbook", workbook_seeds())


if __name__ == "__main__":
    main()
