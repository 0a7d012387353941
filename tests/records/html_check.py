"""Checks of airticket-records' HTML pages, for html.sh.

    html_check.py page FILE SECTIONS [NAME...]
        FILE is a whole page as the program writes it: strict UTF-8 with no
        control character but the line end, a doctype, the charset declared
        first, every element closed in order, no element or attribute that
        runs, links or loads anything, SECTIONS ticket sections, and each NAME
        (a text, as a reader sees it) in the text of the page.
    html_check.py dom FILE [NAME...]
        FILE is a browser's dump of the page's DOM: no element that runs,
        links or loads anything, and each NAME in its text.
    html_check.py png FILE
        FILE is a screenshot that is not blank: enough of it is not white.
"""
import struct
import sys
import zlib
from html.parser import HTMLParser

VOID = {"meta", "link", "br", "hr", "img", "input", "col", "area", "base", "wbr", "source"}
# Elements that may not come from the program at all: nothing that runs,
# loads or links.
FORBIDDEN = {"script", "img", "a", "iframe", "object", "embed", "link", "form", "input", "base",
             "image", "use", "foreignobject", "video", "audio", "source", "frame", "frameset"}
# Elements that the pages are made of; any other is a stray tag.
KNOWN = {"html", "head", "meta", "title", "style", "body", "section", "header", "h1", "h2",
         "span", "p", "dl", "dt", "dd", "table", "thead", "tbody", "tfoot", "tr", "th", "td",
         "svg", "defs", "pattern", "rect", "text", "tspan", "g"}


class Page(HTMLParser):
    def __init__(self, strict):
        super().__init__(convert_charrefs=True)
        self.strict = strict
        self.stack = []
        self.problems = []
        self.texts = []
        self.tags = []
        self.doctype = None
        self.sections = 0

    def problem(self, what):
        self.problems.append("line %d: %s" % (self.getpos()[0], what))

    def handle_decl(self, decl):
        self.doctype = decl

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        if tag in FORBIDDEN:
            self.problem("a <%s> element" % tag)
        if self.strict and tag not in KNOWN:
            self.problem("an unknown <%s> element" % tag)
        for name, value in attrs:
            if name.startswith("on") or name in ("src", "href", "xlink:href", "action",
                                                 "formaction", "srcset", "background"):
                self.problem("a %s attribute on <%s>" % (name, tag))
        if tag == "section" and ("class", "ticket") in attrs:
            self.sections += 1
        if tag == "meta" and self.strict and len(self.tags) != 3 and ("charset", "utf-8") in attrs:
            self.problem("the charset is not the first element of the head")
        if tag not in VOID:
            self.stack.append(tag)

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        if tag not in VOID:
            self.stack.pop()

    def handle_endtag(self, tag):
        if not self.stack or self.stack[-1] != tag:
            if self.strict:
                self.problem("</%s> closes <%s>" % (tag, self.stack[-1] if self.stack else ""))
            while self.stack and self.stack[-1] != tag:
                self.stack.pop()
        if self.stack:
            self.stack.pop()

    def handle_data(self, data):
        if not self.stack or self.stack[-1] not in ("style", "title"):
            self.texts.append(data)


def read_page(path, strict):
    raw = open(path, "rb").read()
    text = raw.decode("utf-8")  # strict: a stray byte fails here
    page = Page(strict)
    if strict:
        for i, c in enumerate(text):
            if (ord(c) < 32 and c != "\n") or 0x7F <= ord(c) < 0xA0:
                page.problems.append("a control character U+%04X at %d" % (ord(c), i))
    page.feed(text)
    page.close()
    return page


def check_names(page, names):
    text = "".join(page.texts)
    for name in names:
        if name not in text:
            page.problems.append("the text %r is not shown" % name)


def png_pixels(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", chunk)
        elif kind == b"IDAT":
            idat += chunk
        pos += 12 + n
    width, height, depth, colour = header[:4]
    assert depth == 8 and colour in (2, 6), "a PNG of depth %d colour %d" % (depth, colour)
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, bpp, rows


def main():
    mode, path = sys.argv[1], sys.argv[2]
    if mode == "page":
        page = read_page(path, True)
        if page.doctype is None or page.doctype.lower() != "doctype html":
            page.problems.append("no <!DOCTYPE html>")
        if page.stack:
            page.problems.append("left open: %s" % page.stack)
        if page.sections != int(sys.argv[3]):
            page.problems.append("%d ticket sections, not %s" % (page.sections, sys.argv[3]))
        check_names(page, sys.argv[4:])
        problems = page.problems
    elif mode == "dom":
        page = read_page(path, False)
        check_names(page, sys.argv[3:])
        problems = page.problems
    else:
        width, height, bpp, rows = png_pixels(path)
        ink = sum(1 for row in rows for i in range(0, len(row), bpp)
                  if min(row[i], row[i + 1], row[i + 2]) < 128)
        share = ink / float(width * height)
        problems = [] if 0.002 < share < 0.9 else ["%.4f of the picture is dark" % share]
    for p in problems:
        print("%s: %s" % (path, p), file=sys.stderr)
    sys.exit(1 if problems else 0)


main()
