// stall_probe.cpp: file calls for the stall injector's tests, run with the
// injector preloaded.
//
//   stall_probe CALL PATH
//       One kind of call on PATH. Reading calls (read pread readv preadv fread)
//       read the whole file and copy it to standard output; writing calls
//       (write pwrite writev pwritev fwrite) write Pattern(kBytes) to PATH;
//       fsync and fdatasync open PATH for writing and sync it once.
//   stall_probe threads DIR N LOG K
//       N threads, each with its own file in DIR, write blocks (pwrite, writev),
//       read them back (pread) and check them, and sync (fsync, fdatasync),
//       until LOG holds K lines (30 s at most). Exit 1 when a block read back
//       differs, 3 when the log never reached K lines.
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t kBytes = 10000;

std::vector<unsigned char> Pattern(size_t n, unsigned seed) {
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 7 + 3 + seed * 13);
    return v;
}

int Fail(const char* what) {
    std::perror(what);
    return 2;
}

int ReadCall(const std::string& call, const std::string& path) {
    std::vector<unsigned char> got;
    unsigned char buf[3000];   // smaller than the file, so the call repeats
    if (call == "fread") {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return Fail("fopen");
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) got.insert(got.end(), buf, buf + n);
        std::fclose(f);
    } else {
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) return Fail("open");
        for (;;) {
            ssize_t n;
            const off_t at = static_cast<off_t>(got.size());
            iovec iov[2] = {{buf, 1000}, {buf + 1000, sizeof buf - 1000}};
            if (call == "read") n = read(fd, buf, sizeof buf);
            else if (call == "pread") n = pread(fd, buf, sizeof buf, at);
            else if (call == "readv") n = readv(fd, iov, 2);
            else if (call == "preadv") n = preadv(fd, iov, 2, at);
            else return 2;
            if (n < 0) return Fail(call.c_str());
            if (n == 0) break;
            got.insert(got.end(), buf, buf + n);
        }
        close(fd);
    }
    std::fwrite(got.data(), 1, got.size(), stdout);
    return 0;
}

int WriteCall(const std::string& call, const std::string& path) {
    const std::vector<unsigned char> data = Pattern(kBytes, 0);
    if (call == "fwrite") {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return Fail("fopen");
        for (size_t at = 0; at < data.size(); at += 3000)
            std::fwrite(data.data() + at, 1, std::min<size_t>(3000, data.size() - at), f);
        return std::fclose(f) == 0 ? 0 : Fail("fclose");
    }
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return Fail("open");
    for (size_t at = 0; at < data.size();) {
        const size_t len = std::min<size_t>(3000, data.size() - at);
        unsigned char* p = const_cast<unsigned char*>(data.data()) + at;
        iovec iov[2] = {{p, len / 2}, {p + len / 2, len - len / 2}};
        ssize_t n;
        if (call == "write") n = write(fd, p, len);
        else if (call == "pwrite") n = pwrite(fd, p, len, static_cast<off_t>(at));
        else if (call == "writev") n = writev(fd, iov, 2);
        else if (call == "pwritev") n = pwritev(fd, iov, 2, static_cast<off_t>(at));
        else return 2;
        if (n <= 0) return Fail(call.c_str());
        at += static_cast<size_t>(n);
    }
    return close(fd) == 0 ? 0 : Fail("close");
}

int SyncCall(const std::string& call, const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0) return Fail("open");
    const int r = call == "fsync" ? fsync(fd) : fdatasync(fd);
    close(fd);
    return r == 0 ? 0 : Fail(call.c_str());
}

size_t LogLines(const std::string& log) {
    std::ifstream f(log);
    size_t n = 0;
    std::string line;
    while (std::getline(f, line)) ++n;
    return n;
}

int Threads(const std::string& dir, int threads, const std::string& log, size_t lines) {
    std::atomic<bool> stop{false}, bad{false};
    std::vector<std::thread> crew;
    constexpr size_t kBlock = 4096;
    for (int t = 0; t < threads; ++t) {
        crew.emplace_back([&, t] {
            const std::string path = dir + "/thread" + std::to_string(t) + ".bin";
            const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
            if (fd < 0) {
                bad = true;
                return;
            }
            std::vector<unsigned char> back(kBlock);
            for (unsigned round = 0; !stop; ++round) {
                const std::vector<unsigned char> block = Pattern(kBlock, round * 31 + static_cast<unsigned>(t));
                const off_t at = static_cast<off_t>((round % 64) * kBlock);
                bool ok = pwrite(fd, block.data(), kBlock, at) == static_cast<ssize_t>(kBlock) &&
                          pread(fd, back.data(), kBlock, at) == static_cast<ssize_t>(kBlock) && back == block;
                iovec iov[2] = {{const_cast<unsigned char*>(block.data()), kBlock / 2},
                                {const_cast<unsigned char*>(block.data()) + kBlock / 2, kBlock / 2}};
                ok = ok && lseek(fd, at, SEEK_SET) == at && writev(fd, iov, 2) == static_cast<ssize_t>(kBlock);
                ok = ok && (round % 2 ? fsync(fd) : fdatasync(fd)) == 0;
                if (!ok) bad = true;
            }
            close(fd);
        });
    }
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!bad && LogLines(log) < lines && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;
    for (std::thread& th : crew) th.join();
    if (bad) return 1;
    return LogLines(log) >= lines ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "threads")
        return Threads(argv[2], std::stoi(argv[3]), argv[4], std::stoul(argv[5]));
    if (argc != 3) {
        std::fprintf(stderr, "usage: stall_probe CALL PATH | stall_probe threads DIR N LOG K\n");
        return 2;
    }
    const std::string call = argv[1], path = argv[2];
    if (call == "fsync" || call == "fdatasync") return SyncCall(call, path);
    if (call == "read" || call == "pread" || call == "readv" || call == "preadv" || call == "fread")
        return ReadCall(call, path);
    return WriteCall(call, path);
}
