#!/usr/bin/env python3
"""What a user without Osmerin would write: pandas reads the records and writes them to SQLite.

    pandas_import.py FILE.xml OUT.db [XPATH]

XPATH selects the record elements (default: the personnel file's /staff/person). Prints the
number of rows written.
"""
import sqlite3
import sys

import pandas as pd


def main():
    xml, db = sys.argv[1], sys.argv[2]
    xpath = sys.argv[3] if len(sys.argv) > 3 else "/staff/person"
    frame = pd.read_xml(xml, xpath=xpath)
    con = sqlite3.connect(db)
    frame.to_sql("ZP_PERSON", con, if_exists="replace", index=False)
    con.commit()
    con.close()
    print(len(frame))


if __name__ == "__main__":
    main()
