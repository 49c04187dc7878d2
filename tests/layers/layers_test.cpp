// The build says the architecture: every target of the project links only downward. Reads the
// link graph that `cmake --graphviz` draws of this build and looks for a cycle among its targets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Graph = std::map<std::string, std::set<std::string>>;

// The project's own targets and their links; imported targets ("Qt6::Widgets") are left out, and
// so is the edge a test has to itself from its discovery step.
Graph linkGraph() {
    fs::path out = fs::temp_directory_path() / ("glyphwell-layers-" + std::to_string(::getpid()));
    fs::create_directories(out);
    std::string command = "cd '" + out.string() + "' && cmake --graphviz=links.dot '" GLYPHWELL_BINARY_DIR "' > /dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream dot(out / "links.dot");
    std::regex edge(R"(// (\S+) -> (\S+)\s*$)");
    Graph graph;
    for (std::string line; std::getline(dot, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, edge))
            continue;
        std::string from = m[1], to = m[2];
        if (from.find("::") == std::string::npos && to.find("::") == std::string::npos && from != to)
            graph[from].insert(to);
    }
    fs::remove_all(out);
    return graph;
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
    Graph graph = linkGraph();
    ASSERT_TRUE(graph.count("core") && graph.count("shell")) << "the graph holds the project's targets";
    EXPECT_EQ(joined(findCycle(graph)), "");
}

// The layers below the Qt backend never reach it, or any other Qt library.
TEST(Layers, OnlyTheProgramAndWidgetTestsLinkTheQtBackend) {
    Graph graph = linkGraph();
    for (const char* layer : {"platform_gdi", "platform_host", "platform_dos", "platform_kernel", "platform_user",
                              "program", "core", "editor", "exchange", "shell"}) {
        std::set<std::string> seen;
        std::vector<std::string> todo{layer};
        while (!todo.empty()) {
            std::string node = todo.back();
            todo.pop_back();
            if (!seen.insert(node).second)
                continue;
            for (const std::string& next : graph[node])
                todo.push_back(next);
        }
        EXPECT_FALSE(seen.count("platform_qt")) << layer << " reaches the Qt backend";
    }
}

TEST(Layers, ACycleIsFound) {
    Graph g{{"a", {"b"}}, {"b", {"c"}}, {"c", {"a"}}, {"d", {"a"}}};
    EXPECT_EQ(joined(findCycle(g)), "a -> b -> c -> a");
    EXPECT_TRUE(findCycle(Graph{{"a", {"b"}}, {"b", {}}}).empty());
}

} // namespace
