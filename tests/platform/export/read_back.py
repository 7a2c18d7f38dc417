#!/usr/bin/python3
"""Reads an exported file with a real reader and prints its cells, one per
line: row, column (both 0-based), kind ("n" number, "s" text) and value, tab
separated. Empty cells are left out. Usage: read_back.py FORMAT FILE"""
import csv
import html.parser
import subprocess
import sys


def emit(r, c, kind, value):
    if value is None or value == "":
        return
    print(f"{r}\t{c}\t{kind}\t{value}")


def read_xlsx(path):
    import openpyxl
    sheet = openpyxl.load_workbook(path).active
    for row in sheet.iter_rows():
        for cell in row:
            if cell.value is None:
                continue
            if isinstance(cell.value, (int, float)):
                fmt = cell.number_format + ("|bold" if cell.font.b else "")
                emit(cell.row - 1, cell.column - 1, "n", f"{float(cell.value):.2f}|{fmt}")
            else:
                emit(cell.row - 1, cell.column - 1, "s", cell.value + ("|bold" if cell.font.b else ""))


def read_csv(path):
    with open(path, encoding="utf-8-sig", newline="") as f:
        data = f.read()
    assert data.endswith("\r\n"), "rows end in CRLF"
    for r, row in enumerate(csv.reader(data.splitlines(keepends=True))):
        for c, value in enumerate(row):
            emit(r, c, "s", value)


class TableReader(html.parser.HTMLParser):
    """The cells of an HTML table."""

    def __init__(self, strict):
        super().__init__(convert_charrefs=True)
        self.strict = strict
        self.r, self.c, self.text, self.in_cell = -1, -1, "", False

    def handle_starttag(self, tag, attrs):
        if tag == "tr":
            self.r, self.c = self.r + 1, -1
        elif tag == "td":
            self.c, self.text, self.in_cell = self.c + 1, "", True
        elif self.strict and tag not in ("html", "head", "meta", "body", "table"):
            print(f"unexpected tag {tag}")

    def handle_endtag(self, tag):
        if tag == "td":
            emit(self.r, self.c, "s", self.text.strip("\n"))
            self.in_cell = False

    def handle_data(self, data):
        if self.in_cell:
            self.text += data


def read_html(path):
    with open(path, encoding="utf-8") as f:
        data = f.read()
    assert '<meta charset="utf-8">' in data
    TableReader(strict=True).feed(data)


def read_rtf(path):
    # unrtf's text output drops every \\u character; its HTML output keeps them.
    out = subprocess.run(["unrtf", "--html", path], capture_output=True, check=True).stdout.decode("utf-8")
    TableReader(strict=False).feed(out)


{"xlsx": read_xlsx, "csv": read_csv, "html": read_html, "rtf": read_rtf}[sys.argv[1]](sys.argv[2])
