#include "db/db.h"
#include "http_test_support.h"
#include "query/db_query.h"
#include "remote/http_server_internal.h"
#include "support/slow_loader.h"
#include "track/db_live.h"

#include <algorithm>
#include <vector>

namespace findwright {
namespace {

struct HttpServer : testing::Test {
    void start_over_files(const http_server_params_t &given) {
        settings.paths = {(files / "top")};
        settings.flags = TEST_FLAGS_ALL;
        db = folder_db_create(&settings);
        start(given);
    }
    void start_over_names(const std::vector<std::string> &names, const http_server_params_t &given) {
        db = test_db_create({test_volume_from_paths(names)}, TEST_FLAGS_ALL);
        start(given);
    }
    void start(const http_server_params_t &given) {
        utf8_buf_t error;
        utf8_buf_init(&error);
        ASSERT_TRUE(http_server_start(db, &given, &error)) << error.data;
        EXPECT_STREQ(error.data, "");
        utf8_buf_kill(&error);
    }
    void TearDown() override {
        http_server_limits = HTTP_SERVER_LIMITS;
        http_server_stop();
        if (db)
            settings.paths.empty() ? db_destroy(db) : folder_db_destroy(db);
    }
    // "/tmp/.../top/NAME", as an address has it.
    std::string url(const std::string &name) const {
        std::string text = (files / "top") + "\\" + name;
        std::replace(text.begin(), text.end(), '\\', '/');
        return text[0] == '/' ? text : "/" + text;
    }

    temp_folder_t files;
    folder_settings_t settings;
    db_t *db = nullptr;
    http_server_params_t params = http_test_params();
};

u32 count_of(const std::string &text, const std::string &part) {
    u32 count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        count++;
    return count;
}

std::vector<std::string> many_names(u32 count) {
    std::vector<std::string> names;
    for (u32 i = 0; i < count; i++)
        names.push_back("all\\item " + std::to_string(100000 + i) + ".txt");
    return names;
}

TEST_F(HttpServer, AnswersSearchesAndFolders) {
    start_over_names({"music\\one.mp3", "music\\two.mp3", "music\\deep\\three.mp3", "a & b\\<script>.txt"},
                     params);
    const struct {
        const char *url;
        u32 status;
        std::vector<const char *> there, absent;
    } cases[] = {
        {"/", 200, {">C:<", "Index of"}, {"numresults"}},
        {"/C:", 200, {">music<", "a &amp; b", "Index of C:"}, {"one.mp3"}},
        {"/C:/music/", 200, {">one.mp3<", ">deep<", "href=\"/C%3A\""}, {"three.mp3"}},
        {"/c:/MUSIC", 200, {">one.mp3<"}, {}},
        {"/C:/music/../music", 200, {">one.mp3<"}, {}},
        {"/C:/music/one.mp3", 404, {"404"}, {}}, // the index has it, this machine has not
        {"/C:/nothing", 404, {"404 Not Found"}, {}},
        {"/?search=mp3", 200, {">one.mp3<", ">two.mp3<", ">three.mp3<", "3 results"}, {"script&"}},
        {"/?s=mp3", 200, {">one.mp3<"}, {}},
        {"/?q=one", 200, {"1 result"}, {"two.mp3"}},
        {"/?search=mp3&json=1", 200, {"\"totalResults\":3", "\"name\":\"one.mp3\""}, {"<html"}},
        {"/?search=mp3&json=1&count=1&sort=name&ascending=0",
         200,
         {"\"totalResults\":3", "two.mp3"},
         {"one.mp3"}},
        {"/?search=mp3&count=0", 200, {"numresults"}, {"trdata1", "prevnext"}},
        {"/?search=mp3&offset=7", 200, {"numresults"}, {"trdata1"}},
        {"/?search=script", 200, {"&lt;script&gt;.txt", "/C%3A/a%20%26%20b/%3Cscript%3E.txt"}, {"<script>."}},
        {"/?search=script&json=1", 200, {"\\u003Cscript\\u003E.txt"}, {"<"}},
        {"/C:/music?json=1",
         200,
         {"\"name\":\"deep\"", "\"type\":\"folder\"", "\"size\":\""},
         {"totalResults"}},
        {"/main.css", 200, {"nameheader"}, {}},
        {"/FAVICON.ico", 200, {}, {}},
        {"/live.js", 200, {}, {}},
    };
    for (const auto &c : cases) {
        const http_answer_t answer = http_fetch(c.url);
        EXPECT_EQ(answer.status, c.status) << c.url;
        for (const char *text : c.there)
            EXPECT_NE(answer.body.find(text), std::string::npos) << c.url << " lacks " << text << "\n"
                                                                 << answer.body;
        for (const char *text : c.absent)
            EXPECT_EQ(answer.body.find(text), std::string::npos) << c.url << " has " << text;
    }
}

TEST_F(HttpServer, RefusesWhatIsNoRequestOfItsOwn) {
    start_over_names({"one.txt"}, params);
    const std::string long_line(HTTP_SERVER_LINE_LIMIT + 10, 'a');
    std::string long_head;
    while (long_head.size() <= HTTP_SERVER_HEAD_LIMIT)
        long_head += "X-Some: " + std::string(1000, 'x') + "\r\n";
    const struct {
        std::string request;
        u32 status;
    } cases[] = {
        {"\r\n", 400},
        {"POST /?search=x HTTP/1.0\r\n\r\n", 400},
        {"HEAD / HTTP/1.0\r\n\r\n", 400},
        {"GET http://127.0.0.1/ HTTP/1.0\r\n\r\n", 400},
        {"GET / HTTP/1.0\r\n\r\n", 200}, // no Host: no browser
        {"get / HTTP/1.1\nhost: 127.0.0.1\n\n", 200},
        {"GET / HTTP/1.1\r\nHost: localhost:1234\r\n\r\n", 200},
        {"GET / HTTP/1.1\r\nHost: TESTBOX\r\n\r\n", 200},
        {"GET / HTTP/1.1\r\nHost: elsewhere.example\r\n\r\n", 421},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1.elsewhere.example\r\n\r\n", 421},
        {"GET / HTTP/1.1\r\nHost: 192.168.7.7\r\n\r\n", 421},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: elsewhere.example\r\n\r\n", 421},
        {"GET /?search=x&json=1 HTTP/1.1\r\nSec-Fetch-Site: same-origin\r\nSec-Fetch-Dest: empty\r\n\r\n",
         200},
        {"GET /?search=x HTTP/1.1\r\nSec-Fetch-Site: none\r\nSec-Fetch-Dest: document\r\n\r\n", 200},
        {"GET /?search=x HTTP/1.1\r\nSec-Fetch-Site: cross-site\r\nSec-Fetch-Dest: document\r\n\r\n", 200},
        {"GET /?search=x&json=1 HTTP/1.1\r\nSec-Fetch-Site: cross-site\r\nSec-Fetch-Dest: script\r\n\r\n",
         403},
        {"GET /main.css HTTP/1.1\r\nSec-Fetch-Dest: image\r\nSec-Fetch-Site: same-site\r\n\r\n", 403},
        {"GET / HTTP/1.1\r\nSec-Fetch-Site: cross-site\r\nSec-Fetch-Dest: iframe\r\n\r\n", 403},
        {"GET /%00main.css HTTP/1.0\r\n\r\n", 404},
        {"GET /" + long_line, 431},
        {"GET / HTTP/1.0\r\n" + long_head, 431},
    };
    for (const auto &c : cases) {
        const std::string answer = http_fetch_raw(c.request);
        EXPECT_EQ(answer.substr(0, 12), "HTTP/1.0 " + std::to_string(c.status)) << c.request.substr(0, 100);
    }
}

TEST_F(HttpServer, SendsFilesAndRanges) {
    std::filesystem::create_directories(files.path / "top" / "in");
    std::string text;
    for (u32 i = 0; i < 300000; i++)
        text += std::to_string(i) + "\n";
    write_file(files / "top\\in\\big one.txt", text);
    write_file(files / "top\\page.html", "<html>");
    write_file(files / "top\\empty", "");
    start_over_files(params);
    const std::string size = std::to_string(text.size()), last = std::to_string(text.size() - 1);
    const struct {
        std::string name, more;
        u32 status;
        std::string body;
        std::vector<std::string> head;
    } cases[] = {
        {"in/big%20one.txt",
         "",
         200,
         text,
         {"Content-Length: " + size, "Accept-Ranges: bytes", "Last-Modified: "}},
        {"in/big%20one.txt?x=1", "", 200, text, {}},
        {"in/big%20one.txt",
         "Range: bytes=10-19\r\n",
         206,
         text.substr(10, 10),
         {"Content-Length: 10\r\n", "Content-Range: bytes 10-19/" + size}},
        {"in/big%20one.txt",
         "Range: bytes=10-\r\n",
         206,
         text.substr(10),
         {"Content-Range: bytes 10-" + last + "/"}},
        {"in/big%20one.txt", "Range: bytes=0-0\r\n", 206, text.substr(0, 1), {"Content-Range: bytes 0-0/"}},
        {"in/big%20one.txt",
         "Range: bytes=5-99999999999999999999999\r\n",
         206,
         text.substr(5),
         {"bytes 5-" + last}},
        {"in/big%20one.txt", "Range: bytes=" + size + "-\r\n", 416, "", {}},
        {"in/big%20one.txt", "Range: bytes=9-1\r\n", 200, text, {}},
        {"empty", "", 200, "", {"Content-Length: 0"}},
        {"page.html", "", 200, "<html>", {"text/html", "Content-Security-Policy: sandbox"}},
    };
    for (const auto &c : cases) {
        const http_answer_t answer = http_fetch(url(c.name), c.more);
        EXPECT_EQ(answer.status, c.status) << c.name << c.more;
        EXPECT_TRUE(c.status >= 400 || answer.body == c.body) << c.name << c.more << answer.body.size();
        for (const std::string &line : c.head)
            EXPECT_NE(answer.head.find(line), std::string::npos) << c.name << " lacks " << line << "\n"
                                                                 << answer.head;
    }
    params.allow_file_download = false;
    start(params);
    EXPECT_EQ(http_fetch(url("page.html")).status, 404u);
    EXPECT_EQ(http_fetch(url("in")).status, 200u);
}

TEST_F(HttpServer, ServesItsHomeFolderAndNothingBeside) {
    std::filesystem::create_directories(files.path / "top");
    std::filesystem::create_directories(files.path / "home" / "sub");
    write_file(files / "top\\a.txt", "indexed");
    write_file(files / "secret.txt", "secret");
    write_file(files / "home\\main.css", "own style");
    write_file(files / "home\\start.html", "own start");
    write_file(files / "home\\sub\\b.txt", "b");
    const std::string home = files / "home";
    params.home = home.c_str();
    start_over_files(params);
    EXPECT_EQ(http_fetch("/main.css").body, "own style");
    EXPECT_EQ(http_fetch("/sub/b.txt").body, "b");
    EXPECT_EQ(http_fetch("/sub/../start.html").body, "own start");
    EXPECT_NE(http_fetch("/up.gif").body, "");
    for (const char *path :
         {"/../secret.txt", "/..%2fsecret.txt", "/%2e%2e/secret.txt", "/sub/..%5c..%5csecret.txt",
          "//secret.txt", "/./../secret.txt", "/sub/../../secret.txt", "/..\\secret.txt",
          "/sub%2f%2e%2e%2f%2e%2e%2fsecret.txt", "/%252e%252e/secret.txt", "/main.css:x"})
        EXPECT_EQ(http_fetch(path).status, 404u) << path << http_fetch(path).body;
    EXPECT_EQ(http_fetch(url("../secret.txt")).status, 404u);
    EXPECT_EQ(http_fetch(url("a.txt")).body, "indexed");
    params.default_page = "start.html";
    start(params);
    EXPECT_EQ(http_fetch("/").body, "own start");
    EXPECT_EQ(http_fetch("/?search=a.txt&json=1").status, 200u);
    params.default_page = "absent.html";
    start(params);
    EXPECT_EQ(http_fetch("/").status, 404u);
}

TEST_F(HttpServer, AsksForTheLogin) {
    params.username = "me";
    params.password = "open sesame";
    start_over_names({"one.txt"}, params);
    const http_answer_t refused = http_fetch("/");
    EXPECT_EQ(refused.status, 401u);
    EXPECT_NE(refused.head.find("WWW-Authenticate: Basic realm=\"Findwright HTTP Server\"\r\n"),
              std::string::npos);
    EXPECT_EQ(http_fetch("/main.css").status, 401u);
    EXPECT_EQ(http_fetch("/", "Authorization: Basic bWU6d3Jvbmc=\r\n").status, 401u);
    EXPECT_EQ(http_fetch("/", "Authorization: Basic bWU6b3BlbiBzZXNhbWU=\r\n").status, 200u);
}

TEST_F(HttpServer, TakesARequestCutAnywhere) {
    start_over_names({"one.txt", "two.txt"}, params);
    const std::string request = "GET /?search=one&json=1 HTTP/1.1\r\nHost: localhost\r\nX: y\r\n\r\n";
    const std::string whole = http_fetch_raw(request);
    const std::string expected = whole.substr(whole.find("\r\n\r\n"));
    for (size_t cut = 0; cut <= request.size(); cut++) {
        http_client_t client(request.substr(0, cut));
        http_client_t::wait([&] { return client.unsent.empty(); });
        for (u32 i = 0; i < 3; i++)
            event_wait_and_dispatch(0);
        client.send(request.substr(cut));
        ASSERT_TRUE(client.wait_closed()) << cut;
        EXPECT_EQ(client.received.substr(client.received.find("\r\n\r\n")), expected) << cut;
    }
}

// A client that takes nothing of a large answer holds up neither the others nor memory, and gets all of it in
// the end.
TEST_F(HttpServer, WritesLargeAnswersInSlices) {
    const u32 count = 60000;
    start_over_names(many_names(count), params);
    http_client_t slow;
    slow.send("GET /?search=item&json=1&path_column=1&size_column=1 HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(http_client_t::wait([&] { return !slow.received.empty(); }));
    slow.set_reading(false);
    const size_t memory = mem_live_size();
    for (u32 i = 0; i < 20; i++) {
        const http_answer_t other = http_fetch("/?search=" + std::to_string(100000 + i) + "&json=1");
        EXPECT_NE(other.body.find("\"totalResults\":1,"), std::string::npos);
    }
    EXPECT_LT(mem_live_size(), memory + 4 * 1024 * 1024);
    slow.set_reading(true);
    http_client_t folder("GET /C:/all?json=1&sort=name&ascending=0 HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(slow.wait_closed());
    EXPECT_EQ(count_of(slow.body(), "\"name\":\"item "), count);
    EXPECT_EQ(slow.body().substr(slow.body().size() - 8), "\n\t]\r\n}\r\n");
    ASSERT_TRUE(folder.wait_closed());
    EXPECT_EQ(count_of(folder.body(), "\"name\":\"item "), count);
    EXPECT_LT(folder.body().find("item 159999"), folder.body().find("item 100000"));
}

// Rows that take long, as those do that are marked for hundreds of words, are written in slices, too: others
// have their turn in between.
TEST_F(HttpServer, EndsASliceThatTakesLong) {
    const u32 count = 5000;
    http_server_limits.slice_time = 0;
    start_over_names(many_names(count), params);
    std::string words = "item";
    for (u32 i = 0; i < 300; i++)
        words += "|word" + std::to_string(i);
    http_client_t client("GET /?live=1&json=1&search=" + words + " HTTP/1.0\r\n\r\n");
    u32 first = 0; // rows of the first turn
    while (!client.is_closed) {
        ASSERT_TRUE(event_wait_and_dispatch(30000));
        if (first == 0 && _http_server->clients_first)
            first = _http_server->clients_first->written;
    }
    EXPECT_GT(first, 0u);
    EXPECT_LT(first, count);
    EXPECT_EQ(count_of(client.body(), "\"name\":\"item "), count);
}

// However many are slow at once, what waits for them does not fill the memory.
TEST_F(HttpServer, BoundsWhatWaitsForAll) {
    start_over_names(many_names(60000), params);
    const char *request = "GET /?search=item&json=1&path_column=1&size_column=1 HTTP/1.0\r\n\r\n";
    http_client_t alone(request);
    alone.set_reading(false);
    const auto is_stuck = [] {
        const http_server_client_t *client = _http_server->clients_last;
        return client && client->state == HTTP_SERVER_ROWS && client->send.queued;
    };
    ASSERT_TRUE(http_client_t::wait(is_stuck));
    EXPECT_EQ(_http_server->unsent, _http_server->clients_last->send.queued);
    _http_server->unsent += HTTP_SERVER_SHARED; // as if others were as slow
    http_client_t another(request);
    another.set_reading(false);
    ASSERT_TRUE(http_client_t::wait([&] { return _http_server->client_count == 2 && is_stuck(); }));
    EXPECT_LE(_http_server->clients_last->send.queued, 2 * HTTP_SERVER_SMALL_SHARE);
    _http_server->unsent += HTTP_SERVER_UNSENT_LIMIT;
    EXPECT_EQ(http_fetch("/?search=item").status, 503u);
    _http_server->unsent -= HTTP_SERVER_SHARED + HTTP_SERVER_UNSENT_LIMIT;
    EXPECT_EQ(http_fetch("/?search=item").status, 200u);
    alone.close();
    another.set_reading(true);
    EXPECT_TRUE(another.wait_closed());
    EXPECT_EQ(count_of(another.body(), "\"name\":\"item "), 60000u);
    another.close();
    EXPECT_TRUE(http_client_t::wait([] { return _http_server->client_count == 0; }));
    EXPECT_EQ(_http_server->unsent, 0u);
}

struct busy_t {
    db_t *db;
    os_event_t *go;
};
void busy_proc(void *param) {
    auto *busy = static_cast<busy_t *>(param);
    os_event_wait(busy->go, OS_INFINITE);
    event_post(_db_ready_proc, busy->db);
}

TEST_F(HttpServer, WaitsForTheIndexAndAnswersTheRest) {
    start_over_names({"one.txt", "two.txt"}, params);
    http_server_limits.head_timeout = http_server_limits.idle_timeout = 1500;
    busy_t busy = {db, os_event_create()};
    db_start_worker(db, nullptr, DB_WORKER_OTHER, busy_proc, &busy);
    http_client_t search("GET /?search=one HTTP/1.0\r\n\r\n"), folder("GET / HTTP/1.0\r\n\r\n"),
        abandoned("GET /?search=two HTTP/1.0\r\n\r\n"), idle, half("GET / HT");
    EXPECT_EQ(http_fetch("/main.css").status, 200u);
    EXPECT_TRUE(idle.wait_closed());
    EXPECT_TRUE(half.wait_closed());
    EXPECT_EQ(idle.received + half.received, "");
    abandoned.close();
    EXPECT_FALSE(search.is_closed); // it is the server that is at work
    EXPECT_FALSE(folder.is_closed);
    os_event_set(busy.go);
    EXPECT_TRUE(search.wait_closed());
    EXPECT_TRUE(folder.wait_closed());
    EXPECT_NE(search.body().find("one.txt"), std::string::npos);
    EXPECT_EQ(folder.status(), 200u);
    db_wait(db, "test");
    os_event_destroy(busy.go);
}

// Who has left is not searched for, and the next one is answered.
TEST_F(HttpServer, CancelsAbandonedSearches) {
    start_over_names(many_names(50000), params);
    for (u32 round = 0; round < 20; round++) {
        http_client_t first("GET /?search=regex:(i|t|e|m)*" + std::to_string(round) + "5$ HTTP/1.0\r\n\r\n");
        http_client_t second("GET /?search=10000" + std::to_string(round % 10) + "&json=1 HTTP/1.0\r\n\r\n");
        for (u32 i = 0; i < round; i++)
            event_wait_and_dispatch(0);
        first.close();
        ASSERT_TRUE(second.wait_closed());
        EXPECT_NE(second.body().find("\"totalResults\":1,"), std::string::npos) << second.body();
    }
}

// Its search is asked to end. A file that does not answer is not waited for, and holds up nothing but other
// searches.
TEST_F(HttpServer, GivesUpTheSearchOfWhoHasLeft) {
    test_volume_t volume = test_volume_from_paths({"one.txt", "two.txt"});
    volume.path = os_path_separator == '/' ? "\\made-up" : "C:"; // of this system
    db = test_db_create({volume}, 0);                            // sizes are read from the files
    start(params);
    EXPECT_EQ(http_fetch("/?search=one").status, 200u); // it has a query now
    db_extended_info_set_loader(_http_server->query->extended_info, &slow_loader_table);
    slow_loader.close();
    http_client_t first("GET /?search=size:>1 HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(http_client_t::wait([] { return _http_server->current_client != nullptr; }));
    slow_loader.wait_for_reads(1);
    http_client_t second("GET /?search=two&json=1 HTTP/1.0\r\n\r\n");
    for (u32 i = 0; i < 10; i++)
        event_wait_and_dispatch(1);
    EXPECT_EQ(second.received, "");
    first.close();
    EXPECT_TRUE(http_client_t::wait([] { return _http_server->current_client == nullptr; }));
    EXPECT_TRUE(_http_server->query->cancel_search);
    EXPECT_EQ(http_fetch("/main.css").status, 200u);
    second.close();
    ASSERT_TRUE(
        http_client_t::wait([] { return _http_server->pending_first == nullptr; })); // seen to have left
    slow_loader.open();
    http_client_t::wait([this] { return db_is_ready(db); });
    http_client_t::wait([] { return !_http_server->query->file_terms; }, 5000);
    EXPECT_FALSE(_http_server->query->file_terms); // nothing is left to be kept true
    http_client_t third("GET /?search=two&json=1 HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(third.wait_closed());
    EXPECT_NE(third.body().find("\"totalResults\":1,"), std::string::npos) << third.body();
    slow_loader.wait_until_idle();
}

// At whatever moment a visitor leaves while a thread opens his file, one of the two frees what they share.
TEST_F(HttpServer, LosesVisitorsWhileTheirFilesAreOpened) {
    std::filesystem::create_directories(files.path / "home");
    write_file(files / "home\\page.html", "page");
    const std::string home = files / "home";
    params.home = home.c_str();
    start_over_names({"one.txt"}, params);
    for (u32 round = 0; round < 1000; round++) {
        http_client_t client("GET /page.html HTTP/1.0\r\n\r\n");
        const auto is_opening = [] {
            return _http_server->clients_last && _http_server->clients_last->state == HTTP_SERVER_OPENING;
        };
        while (!is_opening() && !client.is_closed)
            event_wait_and_dispatch(100);
        const u32 start = os_get_tick_count();
        while (os_get_tick_count() - start < round % 200) {
        }
        if (is_opening())
            _http_server_destroy_client(_http_server->clients_last);
        EXPECT_TRUE(client.wait_closed());
    }
    EXPECT_EQ(http_fetch("/page.html").body, "page");
}

TEST_F(HttpServer, StaysUpUnderManyConnections) {
    start_over_names(many_names(1000), params);
    std::vector<std::unique_ptr<http_client_t>> clients;
    for (u32 i = 0; i < 400; i++) {
        const char *requests[] = {"", "GET /?search=item", "GET /?search=item&json=1 HTTP/1.0\r\n\r\n",
                                  "GET /main.css HTTP/1.0\r\n\r\n"};
        clients.push_back(std::make_unique<http_client_t>(requests[i % 4]));
    }
    EXPECT_NE(http_fetch("/?search=100001&json=1").body.find("\"totalResults\":1,"), std::string::npos);
    for (u32 i = 0; i < clients.size(); i++) {
        if (i % 4 < 2) {
            EXPECT_FALSE(clients[i]->is_closed);
        } else {
            EXPECT_TRUE(clients[i]->wait_closed());
            EXPECT_EQ(clients[i]->status(), 200u);
        }
    }
}

// The results are those of the index as it is: what has come since the last request of the same search is in
// the next one's answer.
TEST_F(HttpServer, FollowsTheIndex) {
    std::filesystem::create_directories(files.path / "top");
    write_file(files / "top\\one.txt", "1");
    start_over_files(params);
    EXPECT_NE(http_fetch("/?search=.txt&json=1").body.find("\"totalResults\":1,"), std::string::npos);
    write_file(files / "top\\two.txt", "2");
    folder_db_rescan(db);
    EXPECT_NE(http_fetch("/?search=.txt&json=1").body.find("\"totalResults\":2,"), std::string::npos);
    const http_answer_t folder = http_fetch(url(""));
    EXPECT_NE(folder.body.find(">two.txt<"), std::string::npos) << folder.body;
}

TEST_F(HttpServer, TellsWhyItDoesNotListen) {
    start_over_names({"one.txt"}, params);
    const u32 port = http_server_get_port();
    utf8_buf_t error, url_text;
    utf8_buf_init(&error);
    utf8_buf_init(&url_text);
    http_server_get_url(&url_text);
    EXPECT_EQ(std::string(url_text.data), "http://127.0.0.1:" + std::to_string(port) + "/");
    http_server_stop();
    ASSERT_TRUE(network_start(nullptr));
    network_address_t address;
    u32 number;
    ASSERT_TRUE(network_parse_address("127.0.0.1", 9, port, &address));
    network_socket_t *other = network_listen(
        &address, [](void *, u32) {}, nullptr, &number, nullptr);
    ASSERT_NE(other, nullptr);
    params.port = port;
    EXPECT_FALSE(http_server_start(db, &params, &error));
    EXPECT_NE(std::string(error.data).find("bind 127.0.0.1"), std::string::npos) << error.data;
    EXPECT_FALSE(http_server_is_running());
    network_close(other);
    network_stop();
    utf8_buf_kill(&url_text);
    utf8_buf_kill(&error);
}

} // namespace
} // namespace findwright
