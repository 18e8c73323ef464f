#!/usr/bin/python3
"""What a user could write instead of vorka-batch with pandas: read_excel + phonenumbers + to_excel.

Reads the first worksheet (cells keep their types), takes the column of 11-digit numbers in the first data row, looks
each distinct segment up once (province, city, carrier), drops rows whose number was seen before (rows
without a number stay), and writes a copy with four columns appended. The same work as
reference_pipeline.py, written the way pandas is usually used.

usage: reference_pandas.py INPUT.xlsx OUTPUT.xlsx
"""
import sys

import pandas as pd

from reference_pipeline import lookup


def as_text(value):
    """A cell as its text; a column with empty cells holds whole numbers as floats."""
    if pd.isna(value):
        return ""
    if isinstance(value, float) and value.is_integer():
        return str(int(value))
    return str(value).strip()


def number_column(frame):
    if frame.empty:
        return None
    for name, value in frame.iloc[0].items():
        text = as_text(value)
        if len(text) == 11 and text.isdigit():
            return name
    return None


def main():
    source, target = sys.argv[1], sys.argv[2]
    frame = pd.read_excel(source, sheet_name=0, engine="openpyxl")
    column = number_column(frame)
    if column is not None:
        numbers = frame[column].map(as_text)
        repeated = numbers.ne("") & numbers.duplicated(keep="first")
        frame = frame[~repeated]
        numbers = numbers[~repeated]
        cache = {}
        found = numbers.map(lambda number: lookup(number, cache) if len(number) == 11 else None)
        for position, name in enumerate(("归属地省份", "归属地城市", "运营商", "卡类型")):
            frame[name] = found.map(lambda result: result[position] if result else None)
    frame.to_excel(target, index=False, engine="openpyxl")


if __name__ == "__main__":
    main()
