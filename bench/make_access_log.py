#!/usr/bin/env python3
"""Writes a web server's access log in the combined log format: one day of
requests from a few thousand clients to a site of a few hundred pages and
their assets, with the mix of methods, statuses, sizes, referrers and user
agents a busy public site sees. The same seed always gives the same bytes.

    make_access_log.py OUTPUT [--megabytes N] [--seed S]
"""
import argparse
import random

METHODS = ["GET"] * 90 + ["POST"] * 7 + ["HEAD"] * 2 + ["OPTIONS"]
STATUSES = [200] * 80 + [304] * 8 + [404] * 4 + [301] * 3 + [302] * 2 + [206, 403, 500, 503]
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
SECTIONS = ["news", "blog", "products", "docs", "support", "about", "events", "jobs", "shop",
            "help", "api/v1", "api/v2", "media", "downloads", "community"]
WORDS = ("release notes install guide pricing team contact summer winter sale report "
         "update security performance tutorial getting started faq account login order "
         "invoice shipping returns gallery video podcast archive newsletter partner "
         "overview feature roadmap changelog migration backup cluster storage network").split()
ASSETS = ["/static/css/site.{v}.css", "/static/js/app.{v}.js", "/static/js/vendor.{v}.js",
          "/static/img/logo.png", "/static/img/hero-{n}.jpg", "/favicon.ico",
          "/static/fonts/body-{n}.woff2", "/static/img/icons/{w}.svg", "/robots.txt"]
SEARCHES = ["https://search.example.com/search?q={q}", "https://www.example.net/url?q={q}&sa=t",
            "https://duck.example.org/?q={q}", "https://social.example.com/share/{n}"]
PLATFORMS = ["Windows NT 10.0; Win64; x64", "Macintosh; Intel Mac OS X 10_15_7",
             "X11; Linux x86_64", "iPhone; CPU iPhone OS 17_{m} like Mac OS X",
             "Linux; Android 14; Pixel {m}", "Linux; Android 13; SM-S91{m}B",
             "iPad; CPU OS 16_{m} like Mac OS X", "X11; Ubuntu; Linux x86_64"]
ENGINES = ["AppleWebKit/537.36 (KHTML, like Gecko) Chrome/{a}.0.{b}.{c} Safari/537.36",
           "Gecko/20100101 Firefox/{a}.0",
           "AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.{m} Mobile/15E148 Safari/604.1",
           "AppleWebKit/537.36 (KHTML, like Gecko) Chrome/{a}.0.{b}.{c} Safari/537.36 Edg/{a}.0.{b}.{m}"]
TOOLS = ["curl/8.{m}.0", "Wget/1.21.{m}", "python-requests/2.31.{m}", "Go-http-client/1.1",
         "Mozilla/5.0 (compatible; ExampleBot/2.{m}; +https://bot.example.com/info)",
         "Mozilla/5.0 (compatible; CrawlerOne/1.{m}; +http://crawler.example.org)",
         "UptimeChecker/3.{m} (+https://status.example.net)", "-"]


def zipf_index(rng, n, s=1.1):
    # Inverse-power draw: a few items very often, a long tail rarely.
    return min(n - 1, int(n * (rng.random() ** (s * 4.0))))


def make_pools(rng):
    clients = []
    for _ in range(8000):
        if rng.random() < 0.8:
            ip = "%d.%d.%d.%d" % (rng.choice([31, 46, 62, 77, 81, 85, 91, 93, 109, 151, 176, 185,
                                                188, 193, 203, 212, 217]),
                                  rng.randrange(256), rng.randrange(256), rng.randrange(1, 255))
        else:
            ip = "2001:db8:%x:%x::%x" % (rng.randrange(65536), rng.randrange(65536),
                                         rng.randrange(1, 65536))
        if rng.random() < 0.12:
            agent = rng.choice(TOOLS).format(m=rng.randrange(10))
        else:
            platform = rng.choice(PLATFORMS).format(m=rng.randrange(1, 9))
            engine = rng.choice(ENGINES).format(a=rng.randrange(110, 126), b=rng.randrange(6000, 6500),
                                                c=rng.randrange(40, 200), m=rng.randrange(1, 9))
            agent = "Mozilla/5.0 (%s) %s" % (platform, engine)
        user = "-" if rng.random() < 0.97 else rng.choice(["alice", "bob", "deploy", "ops", "carol"])
        clients.append((ip, user, agent))
    pages = []
    for _ in range(900):
        section = rng.choice(SECTIONS)
        slug = "-".join(rng.sample(WORDS, rng.randrange(1, 5)))
        path = "/%s/%s" % (section, slug)
        if rng.random() < 0.3:
            path += "/%d" % rng.randrange(1, 5000)
        if rng.random() < 0.15:
            path += "?page=%d&sort=%s" % (rng.randrange(1, 40), rng.choice(["new", "top", "price"]))
        pages.append((path, rng.randrange(2000, 90000)))
    assets = []
    for template in ASSETS:
        for _ in range(8):
            assets.append((template.format(v="%08x" % rng.getrandbits(32), n=rng.randrange(1, 30),
                                           w=rng.choice(WORDS)), rng.randrange(300, 400000)))
    return clients, pages, assets


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("output")
    parser.add_argument("--megabytes", type=int, default=384)
    parser.add_argument("--seed", type=int, default=20261211)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    clients, pages, assets = make_pools(rng)
    target = args.megabytes * 1_000_000
    # Requests spread over one day; the time only moves forward.
    lines_expected = target // 230
    step = 86400.0 / max(1, lines_expected)
    clock = 0.0
    written = 0
    batch = []
    with open(args.output, "w", encoding="ascii", newline="\n") as out:
        while written < target:
            # One visit: a page, then (for a browser) the assets it pulls in,
            # all from the same client, most in the same second.
            ip, user, agent = clients[zipf_index(rng, len(clients))]
            path, size = pages[zipf_index(rng, len(pages))]
            r = rng.random()
            if r < 0.35:
                referrer = "-"
            elif r < 0.75:
                referrer = "https://www.example.com" + pages[zipf_index(rng, len(pages))][0]
            else:
                referrer = rng.choice(SEARCHES).format(
                    q="+".join(rng.sample(WORDS, rng.randrange(1, 4))), n=rng.randrange(10**6))
            requests = [(rng.choice(METHODS), path, size, referrer)]
            if rng.random() < 0.4:
                page = "https://www.example.com" + path
                for _ in range(rng.randrange(1, 5)):
                    a_path, a_size = assets[zipf_index(rng, len(assets), 0.8)]
                    requests.append(("GET", a_path, a_size, page))
            clock += rng.expovariate(1.0 / (step * len(requests)))
            version = rng.choice(["1.1", "1.1", "2.0"])
            for method, path, size, referrer in requests:
                status = rng.choice(STATUSES)
                if status == 304 or method == "HEAD":
                    size = 0
                elif status != 200:
                    size = rng.randrange(150, 600)
                elif rng.random() < 0.3:
                    size = max(0, size + rng.randrange(-40, 40))  # a dynamic page
                seconds = int(clock + rng.random() * 1.5) % 86400
                stamp = "%02d/%s/2026:%02d:%02d:%02d +0000" % (
                    11, MONTHS[11], seconds // 3600, seconds // 60 % 60, seconds % 60)
                line = '%s - %s [%s] "%s %s HTTP/%s" %d %s "%s" "%s"\n' % (
                    ip, user, stamp, method, path, version, status,
                    size if size or status == 304 else "-", referrer, agent)
                batch.append(line)
                written += len(line)
            if len(batch) >= 4096:
                out.write("".join(batch))
                batch.clear()
        out.write("".join(batch))


if __name__ == "__main__":
    main()
