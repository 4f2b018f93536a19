#!/usr/bin/env python3
"""Serves ROOT with Python's http.server on loopback and follows every link of
every page in ROOT/PAGES and its folders (*.HTM, any letter case; a page in a
folder named by its path below PAGES) as a browser would: the link
resolved against the page's URL, fetched, its answer compared with the bytes
of the file it names under ROOT. Prints one line per link:
    page <TAB> link text <TAB> path under ROOT <TAB> HTTP status <TAB> same|differs
        <TAB> Content-Type <TAB> Content-Disposition <TAB> X-Content-Type-Options
and exits 1 when any page or link did not answer 200 with its file's bytes.
With BASE_URL, the server already serving ROOT there is asked instead (an
nginx or Apache), and each EXTRA path is fetched too, on a line of its own
with "(asked)" as its page and the path it ended at after redirects.
    web_links_fetch.py ROOT PAGES [BASE_URL [EXTRA...]]
"""
import functools
import http.server
import os
import re
import sys
import threading
import urllib.error
import urllib.parse
import urllib.request


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def fetch(url):
    """The status, body, final path and headers (type, disposition, nosniff)."""
    try:
        with urllib.request.urlopen(url, timeout=10) as answer:
            headers = [answer.headers.get(h, "") for h in
                       ("Content-Type", "Content-Disposition", "X-Content-Type-Options")]
            return answer.status, answer.read(), answer.url, headers
    except urllib.error.HTTPError as e:
        return e.code, b"", url, ["", "", ""]


def local_path(url):
    return urllib.parse.unquote(urllib.parse.urlsplit(url).path, errors="surrogateescape").lstrip("/")


def main():
    root, pages = sys.argv[1], sys.argv[2]
    server = None
    if len(sys.argv) > 3:
        base = sys.argv[3]
    else:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=root))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        base = "http://127.0.0.1:%d/" % server.server_address[1]
    bad = 0
    for extra in sys.argv[4:]:
        status, _, url, headers = fetch(urllib.parse.urljoin(base, extra))
        print("(asked)\t%s\t%s\t%d\t-\t%s" % (extra, local_path(url), status, "\t".join(headers)))
    found = []
    for dirpath, _, files in os.walk(os.path.join(root, pages)):
        for name in files:
            found.append(os.path.relpath(os.path.join(dirpath, name), os.path.join(root, pages)))
    for page in sorted(found):
        if not page.upper().endswith(".HTM"):
            continue
        page_url = urllib.parse.urljoin(base, urllib.parse.quote(pages + "/" + page))
        status, body, _, _ = fetch(page_url)
        with open(os.path.join(root, pages, page), "rb") as f:
            if status != 200 or body != f.read():
                print("%s\t(the page itself)\t%s/%s\t%d\tdiffers" % (page, pages, page, status))
                bad += 1
                continue
        for href, text in re.findall(rb'<A HREF="([^"]*)">(.*?)</A>', body):
            url = urllib.parse.urljoin(page_url, href.decode("ascii"))
            path = local_path(url)
            status, got, _, headers = fetch(url)
            local = os.path.join(root, path)
            same = os.path.isfile(local) and open(local, "rb").read() == got
            print("%s\t%s\t%s\t%d\t%s\t%s" % (page, text.decode("latin-1"), path, status,
                                             "same" if same else "differs", "\t".join(headers)))
            bad += status != 200 or not same
    if server:
        server.shutdown()
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
