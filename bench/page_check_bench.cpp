// The page check's parse on one core, against gumbo (the other HTML5 parser Debian ships) over
// the same page: MB/s of HTML, median of runs. A page of about 100 KB of the kind services
// make (posts, links, images, lists), with the link to the domain near its end; then 1,000,000
// nested <div> elements, which a tree builder may pay for in the square of their depth.
#include <gumbo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "http/robots.h"
#include "verify/html_scan.h"
#include "verify/page_check.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string servicePage(std::size_t size) {
    std::string page =
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>x.cn - 站长工具</title>"
        "<script>var a = 1;</script></head><body>";
    for (int i = 0; page.size() < size; ++i) {
        page += "<div class=\"post\"><p>Some text about <b>things</b> &amp; more, 一些中文内容 " +
                std::to_string(i) + ", <a href=\"https://svc.example/u/" + std::to_string(i) +
                "\" rel=\"nofollow\">a link</a>.</p><img src=\"/i/" + std::to_string(i) +
                ".png\" alt=\"x\"><ul><li>one</li><li>two</li></ul></div>\n";
    }
    return page + "<a href=\"http://x.cn/\">x.cn</a></body></html>";
}

template <typename Parse>
double megabytesPerSecond(const std::string& page, int runs, Parse parse) {
    std::vector<double> rates;
    for (int r = 0; r < runs; ++r) {
        const auto start = Clock::now();
        int n = 0;
        do {
            parse(page);
            ++n;
        } while (Clock::now() - start < std::chrono::milliseconds(300));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        rates.push_back(static_cast<double>(page.size()) * n / seconds / 1e6);
    }
    std::sort(rates.begin(), rates.end());
    return rates[rates.size() / 2];
}

double secondsOnce(const std::string& page, void (*parse)(const std::string&)) {
    const auto start = Clock::now();
    parse(page);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void pageCheck(const std::string& page) {
    static const linkcaster::http::RobotsRules robots;
    const auto check = linkcaster::verify::checkPage({.url = "https://svc.example/p/1",
                                                      .status = 200,
                                                      .contentType = "text/html",
                                                      .robotsTags = {},
                                                      .body = page},
                                                     "x.cn", robots);
    if (check.link == linkcaster::verify::LinkState::Unchecked) {
        std::puts("unchecked?");
    }
}

// The parser alone, its events dropped: the floor under the check.
class Nothing final : public linkcaster::verify::HtmlHandler {
  public:
    void open(std::string_view, const linkcaster::verify::Attributes&) override {}
    void close(std::string_view) override {}
    void text(std::string_view) override {}
};

void scanOnly(const std::string& page) {
    Nothing nothing;
    linkcaster::verify::scanHtml(page, linkcaster::verify::HtmlInput::Utf8, nothing);
}

void gumboParse(const std::string& page) {
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    GumboOutput* output = gumbo_parse_with_options(&options, page.data(), page.size());
    gumbo_destroy_output(&options, output);
}

// The whole check on `threads` threads at once, each over its own copy of the page: MB/s of
// all of them together, for how the parse scales over processors.
double megabytesPerSecondOn(int threads, const std::string& page) {
    std::vector<double> rates(static_cast<std::size_t>(threads));
    {
        std::vector<std::jthread> running;
        for (int t = 0; t < threads; ++t) {
            running.emplace_back([&rates, t, page] {
                rates[static_cast<std::size_t>(t)] = megabytesPerSecond(page, 3, pageCheck);
            });
        }
    }
    double sum = 0;
    for (const double r : rates) {
        sum += r;
    }
    return sum;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string page = servicePage(100 * 1000);
    if (argc > 1 && std::string(argv[1]) == "--check-only") {
        // For a profiler: the page check alone.
        std::printf("page check %.1f MB/s\n", megabytesPerSecond(page, 10, pageCheck));
        return 0;
    }
    if (argc > 2 && std::string(argv[1]) == "--threads") {
        const int threads = std::max(1, std::atoi(argv[2]));
        std::printf("page check on %d threads: %.1f MB/s in all\n", threads,
                    megabytesPerSecondOn(threads, page));
        return 0;
    }
    std::printf("A service's page of %zu bytes, one core, median of 7 runs of 0.3 s:\n",
                page.size());
    const double ours = megabytesPerSecond(page, 7, pageCheck);
    const double gumbo = megabytesPerSecond(page, 7, gumboParse);
    const double scan = megabytesPerSecond(page, 7, scanOnly);
    std::printf("  page check (libxml2 stream, whole check)  %7.1f MB/s\n", ours);
    std::printf("  libxml2 stream alone, events dropped      %7.1f MB/s\n", scan);
    std::printf("  gumbo (tree only)                         %7.1f MB/s\n", gumbo);
    std::printf("  ratio                                     %7.2f\n", ours / gumbo);
    for (const int depth : {20'000, 40'000, 80'000}) {
        std::string nested;
        for (int i = 0; i < depth; ++i) {
            nested += "<div>";
        }
        std::printf("%6d nested <div>: page check %.3f s, gumbo %.3f s\n", depth,
                    secondsOnce(nested, pageCheck), secondsOnce(nested, gumboParse));
    }
    std::string deep;
    for (int i = 0; i < 1'000'000; ++i) {
        deep += "<div>";
    }
    std::printf("1000000 nested <div>: page check %.3f s (gumbo not run: minutes)\n",
                secondsOnce(deep, pageCheck));
    return 0;
}
