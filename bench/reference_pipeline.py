#!/usr/bin/python3
"""What a user could write instead of vorka-batch: openpyxl + phonenumbers.

Reads the first worksheet, finds the column of 11-digit numbers in the first data row, looks every
number up (province, city, carrier), drops rows whose number was seen before, and writes a copy with four
columns appended. Uses openpyxl's fast read-only and write-only modes, so the comparison is fair.

usage: reference_pipeline.py INPUT.xlsx OUTPUT.xlsx
"""
import re
import sys

import openpyxl
import phonenumbers
from phonenumbers import carrier, geocoder

MUNICIPALITIES = ("北京市", "上海市", "天津市", "重庆市")


def split_place(text):
    """'广东省广州市' -> ('广东', '广州'); '北京市' -> ('北京', '北京')."""
    if text in MUNICIPALITIES:
        short = text[:-1]
        return short, short
    m = re.match(r"^(.+?(?:省|自治区|特别行政区))(.*)$", text)
    if not m:
        return text, ""
    province = re.sub(r"(省|壮族自治区|回族自治区|维吾尔自治区|自治区|特别行政区)$", "", m.group(1))
    city = re.sub(r"市$", "", m.group(2))
    return province, city


def lookup(number, cache):
    segment = number[:7]
    if segment in cache:
        return cache[segment]
    result = None
    try:
        parsed = phonenumbers.parse(number, "CN")
        place = geocoder.description_for_number(parsed, "zh")
        # A number whose area is unknown is described by its country alone: that is no result.
        if place and place != geocoder.country_name_for_number(parsed, "zh"):
            province, city = split_place(place)
            name = carrier.name_for_number(parsed, "zh")
            result = (province, city, name, name)
    except phonenumbers.NumberParseException:
        pass
    cache[segment] = result
    return result


def number_column(row):
    for index, value in enumerate(row):
        text = "" if value is None else str(value).strip()
        if len(text) == 11 and text.isdigit():
            return index
    return -1


def main():
    source, target = sys.argv[1], sys.argv[2]
    book = openpyxl.load_workbook(source, read_only=True)
    sheet = book.worksheets[0]
    out = openpyxl.Workbook(write_only=True)
    out_sheet = out.create_sheet(sheet.title)
    seen = set()
    header = None
    column = None
    width = 0
    cache = {}
    for index, row in enumerate(sheet.iter_rows(values_only=True)):
        row = list(row)
        if index == 0:
            header = row
            continue
        if column is None:
            column = number_column(row)
            width = max(len(header), len(row))
            out_sheet.append(header + [None] * (width - len(header)) + ["归属地省份", "归属地城市", "运营商", "卡类型"])
        if column < 0:
            out_sheet.append(row)
            continue
        value = row[column] if column < len(row) else None
        number = "" if value is None else str(value).strip()
        if number:
            if number in seen:
                continue
            seen.add(number)
        found = lookup(number, cache) if len(number) == 11 else None
        padded = row + [None] * (width - len(row))
        out_sheet.append(padded + list(found) if found else padded)
    if column is None and header is not None:  # a header without data rows
        out_sheet.append(header)
    out.save(target)


if __name__ == "__main__":
    main()
