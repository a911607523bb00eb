"""Prints what Debian's feedparser reads from each feed file given, as one
JSON object keyed by file name, for the cross-check in tst_feedcrosscheck."""

import calendar
import json
import sys

import feedparser


def utc_seconds(parsed):
    return calendar.timegm(parsed) if parsed else None


def main():
    out = {}
    for path in sys.argv[1:]:
        with open(path, "rb") as f:
            doc = feedparser.parse(f.read(), resolve_relative_uris=True, sanitize_html=False)
        # Ours dates Atom entries by "updated", RSS items by "pubDate".
        atom = doc.get("version", "").startswith("atom")
        entries = []
        for entry in doc.entries:
            parsed = entry.get("updated_parsed") if atom else (entry.get("published_parsed")
                                                               or entry.get("updated_parsed"))
            entries.append({
                "id": entry.get("id"),
                "title": entry.get("title"),
                "link": entry.get("link"),
                "date": utc_seconds(parsed),
                "enclosures": [{"href": e.get("href", ""), "type": e.get("type", "")}
                               for e in entry.get("enclosures", [])],
            })
        out[path.rsplit("/", 1)[-1]] = {
            "bozo": bool(doc.bozo),
            "title": doc.feed.get("title"),
            "entries": entries,
        }
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
