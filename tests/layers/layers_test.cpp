// The build says the architecture: every target of the project links only downward, and only the
// Qt backend, the browser, the tests and the benchmarks reach a Qt library. Reads the link graph
// that `cmake --graphviz` draws of this build, and where the build says each target is defined;
// and the sources say it too: Qt's headers are included in the Qt folder alone, and all of it uses Qt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Graph = std::map<std::string, std::set<std::string>>;

struct Target {
    std::string folder;                 // where it is defined, from the source tree's top ("" for the top)
    std::set<std::string> waitsForOnly; // built before it, not linked
};

struct Build {
    Graph graph;                          // links and the order of building; imported targets included
    Graph links;                          // links alone
    std::map<std::string, Target> targets; // the project's own
};

// The build as cmake has just configured it. The graph leaves out only the edge a test has to
// itself from its discovery step.
Build readBuild() {
    fs::path out = fs::temp_directory_path() / ("glyphwell-layers-" + std::to_string(::getpid()));
    fs::create_directories(out);
    std::string command = "cd '" + out.string() + "' && cmake --graphviz=links.dot '" GLYPHWELL_BINARY_DIR "' > /dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    Build build;
    std::ifstream listed(GLYPHWELL_TARGETS);
    for (std::string line; std::getline(listed, line);) {
        std::istringstream fields(line);
        std::string name, waits;
        Target target;
        std::getline(fields, name, '\t');
        std::getline(fields, target.folder, '\t');
        std::getline(fields, waits);
        std::istringstream each(waits);
        for (std::string waited; std::getline(each, waited, ';');)
            target.waitsForOnly.insert(waited);
        build.targets[name] = target;
    }
    std::ifstream dot(out / "links.dot");
    std::regex edge(R"(// (\S+) -> (\S+)\s*$)");
    for (std::string line; std::getline(dot, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, edge) || m[1] == m[2])
            continue;
        std::string from = m[1], to = m[2];
        build.graph[from].insert(to);
        auto target = build.targets.find(from);
        if (target == build.targets.end() || !target->second.waitsForOnly.count(to))
            build.links[from].insert(to);
    }
    fs::remove_all(out);
    return build;
}

// A cycle as its targets in order, or empty.
std::vector<std::string> findCycle(const Graph& graph) {
    std::map<std::string, int> state; // 1 on the path, 2 done
    std::vector<std::string> path, cycle;
    std::function<bool(const std::string&)> visit = [&](const std::string& node) {
        state[node] = 1;
        path.push_back(node);
        auto it = graph.find(node);
        if (it != graph.end())
            for (const std::string& next : it->second) {
                if (state[next] == 1) {
                    cycle.assign(std::find(path.begin(), path.end(), next), path.end());
                    cycle.push_back(next);
                    return true;
                }
                if (state[next] == 0 && visit(next))
                    return true;
            }
        path.pop_back();
        state[node] = 2;
        return false;
    };
    for (const auto& [node, links] : graph)
        if (state[node] == 0 && visit(node))
            break;
    return cycle;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names)
        out += (out.empty() ? "" : " -> ") + n;
    return out;
}

TEST(Layers, NoTargetLinksOneThatLinksItBack) {
    Build build = readBuild();
    ASSERT_TRUE(build.graph.count("core") && build.graph.count("shell")) << "the graph holds the project's targets";
    EXPECT_EQ(joined(findCycle(build.graph)), "");
}

// A Qt library, by its imported target (Qt6::Gui, Qt::Core), its file or its name for the linker.
bool isQt(const std::string& node) {
    static const std::regex qt(R"(^Qt\d*::|^-lQt\d|(^|/)(lib)?Qt\d[A-Z])");
    return std::regex_search(node, qt);
}

// The shortest way from `start` to a Qt library, or empty.
std::vector<std::string> wayToQt(const Graph& graph, const std::string& start) {
    std::map<std::string, std::string> cameFrom{{start, ""}};
    std::vector<std::string> todo{start};
    for (std::size_t next = 0; next < todo.size(); ++next) {
        const std::string node = todo[next];
        if (isQt(node)) {
            std::vector<std::string> way;
            for (std::string at = node; !at.empty(); at = cameFrom[at])
                way.insert(way.begin(), at);
            return way;
        }
        auto it = graph.find(node);
        if (it != graph.end())
            for (const std::string& linked : it->second)
                if (cameFrom.emplace(linked, node).second)
                    todo.push_back(linked);
    }
    return {};
}

// Who may reach Qt: the backend and its main(), the picture module that the converter loads for
// the formats its own readers lack, the browser, and whatever tests and benchmarks build.
bool mayReachQt(const std::string& name, const Target& target) {
    static const std::set<std::string> qtOnes{"platform_qt", "platform_qt_main", "glyphwell-pictures",
                                              "glyphwell-browser"};
    auto under = [&](const std::string& folder) {
        return target.folder == folder || target.folder.starts_with(folder + "/");
    };
    return qtOnes.count(name) || under("tests") || under("bench");
}

TEST(Layers, OnlyTheQtBackendTheBrowserTestsAndBenchmarksReachQt) {
    Build build = readBuild();
    ASSERT_TRUE(build.targets.count("core") && build.targets.count("glyphwell")) << "the build lists its targets";
    ASSERT_NE(joined(wayToQt(build.links, "platform_qt")), "") << "the graph holds the Qt libraries";
    for (const auto& [name, target] : build.targets) {
        if (mayReachQt(name, target))
            continue;
        EXPECT_EQ(joined(wayToQt(build.links, name)), "") << name << " reaches Qt (defined in '" << target.folder << "')";
    }
}

TEST(Layers, AQtLibraryIsKnownHoweverItIsLinked) {
    const struct {
        const char* node;
        bool qt;
    } cases[] = {
        {"Qt6::Gui", true},         {"Qt::Core", true},          {"/usr/lib/x86_64-linux-gnu/libQt6Gui.so.6", true},
        {"Qt6Widgets", true},       {"-lQt6DBus", true},         {"platform_qt", false},
        {"platform_qt_main", false}, {"qt_peer", false},         {"PkgConfig::XCB", false},
        {"/usr/lib/x86_64-linux-gnu/libpng16.so", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isQt(c.node), c.qt) << c.node;
}

TEST(Layers, AWayToQtIsFoundThroughOtherTargets) {
    Graph g{{"shell", {"core", "exchange"}}, {"core", {"dos"}}, {"dos", {"host", "Qt6::Core"}},
            {"exchange", {"/usr/lib/x86_64-linux-gnu/libQt6Gui.so"}}};
    EXPECT_EQ(joined(wayToQt(g, "shell")), "shell -> exchange -> /usr/lib/x86_64-linux-gnu/libQt6Gui.so");
    EXPECT_EQ(joined(wayToQt(g, "core")), "core -> dos -> Qt6::Core");
    EXPECT_EQ(joined(wayToQt(g, "host")), "");
}

TEST(Layers, ACycleIsFound) {
    Graph g{{"a", {"b"}}, {"b", {"c"}}, {"c", {"a"}}, {"d", {"a"}}};
    EXPECT_EQ(joined(findCycle(g)), "a -> b -> c -> a");
    EXPECT_TRUE(findCycle(Graph{{"a", {"b"}}, {"b", {}}}).empty());
}

// Whether a source includes one of Qt's headers (<QWidget>, <QtCore/qglobal.h>, <qpa/...>).
bool includesQt(const std::string& text) {
    static const std::regex include(R"((^|\n)\s*#\s*include\s*<(Q[A-Za-z]|Qt[A-Za-z]*/|qpa/))");
    return std::regex_search(text, include);
}

// Whether it uses Qt at all: includes it, names a Qt class, or includes the backend's header that does.
bool usesQt(const std::string& text) {
    static const std::regex named(R"(\bQ[A-Z][a-z][A-Za-z]*\b|#include "qt_)");
    return includesQt(text) || std::regex_search(text, named);
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Layers, QtIsIncludedInTheQtFolderAloneAndUsedByAllOfIt) {
    const fs::path top = GLYPHWELL_SOURCE_DIR;
    int sources = 0;
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
        const fs::path relative = fs::relative(entry.path(), top);
        const std::string first = relative.begin()->string();
        const std::string ext = entry.path().extension().string();
        if (first == ".git" || first == "build" || first.starts_with("build-") || !entry.is_regular_file() ||
            (ext != ".cpp" && ext != ".h"))
            continue;
        ++sources;
        const std::string text = readText(entry.path());
        if (relative.string().starts_with("platform/qt/"))
            EXPECT_TRUE(usesQt(text)) << relative << " is in the Qt folder but uses nothing of Qt";
        else if (first != "tests" && first != "bench")
            EXPECT_FALSE(includesQt(text)) << relative << " includes Qt outside the Qt folder";
    }
    EXPECT_GT(sources, 100) << "the source tree is read";
}

TEST(Layers, AQtIncludeAndAUseOfQtAreTold) {
    EXPECT_TRUE(includesQt("#include <QImage>\n"));
    EXPECT_TRUE(includesQt("// x\n  #include <QtGui/qimage.h>"));
    EXPECT_TRUE(includesQt("#include <qpa/qplatformnativeinterface.h>"));
    EXPECT_FALSE(includesQt("#include <queue>\n#include \"QImage\"\n// #include <QImage> said in a comment"));
    EXPECT_TRUE(usesQt("class QWidget;\nvoid f(QWidget*);"));
    EXPECT_TRUE(usesQt("#include \"qt_backend.h\""));
    EXPECT_FALSE(usesQt("#include <png.h>\nint main() { return QUIET; }"));
}

} // namespace
