// An undirected multigraph kept as adjacency lists: nodes with payloads of type N, edges with
// payloads of type E, and for every node the list of its connections (edge and neighbour) in
// insertion order. Every edge is listed once in each of its two end nodes' lists, so twice in
// one list when both ends are one node. Node positions never change; removing an edge moves
// the later edges down by one and renumbers every connection that names them. The graph does
// not own its payloads. Header-only.
#ifndef MECH_TOPOLOGY_ADJACENCYLIST_HPP
#define MECH_TOPOLOGY_ADJACENCYLIST_HPP

#include <cstdint>

#include "coreutil/Allocate.hpp"
#include "mech/data/MechErrors.hpp"

template <class N, class E>
class Adjacency_List : public pmu::AllocatorBase {
public:
    typedef N NodePayload;
    typedef E EdgePayload;

    struct connection_tag {
        uint64_t edge;       // position of the edge in the edge vector
        uint64_t neighbour;  // position of the node at the other end
    };
    typedef pmu::list<connection_tag> ConnectionList;
    struct node_tag {
        N payload;
        ConnectionList connections;
    };
    struct edge_tag {
        E payload;
        uint64_t first;
        uint64_t second;
    };

    // The new node's position: the node count before the call.
    uint64_t addNode(N payload) {
        nodes_.push_back(node_tag{payload, ConnectionList()});
        return nodes_.size() - 1;
    }

    // The new edge's position: the edge count before the call. The connection goes first into
    // the first node's list, then into the second node's.
    uint64_t addEdge(E payload, uint64_t first, uint64_t second) {
        const uint64_t k = edges_.size();
        nodes_[first].connections.push_back(connection_tag{k, second});
        nodes_[second].connections.push_back(connection_tag{k, first});
        edges_.push_back(edge_tag{payload, first, second});
        return k;
    }

    void removeEdge(uint64_t k) {
        const edge_tag& e = edges_[k];
        eraseFirstConnection(nodes_[e.first].connections, k);
        eraseFirstConnection(nodes_[e.second].connections, k);
        for (node_tag& n : nodes_)
            for (connection_tag& c : n.connections)
                if (c.edge > k) --c.edge;
        edges_.erase(edges_.begin() + static_cast<std::ptrdiff_t>(k));
    }

    // Removes every edge whose flag is set (one flag per edge position) in one pass, leaving
    // the graph as removeEdge of each of them would.
    void removeEdges(const pmu::vector<bool>& removed) {
        pmu::vector<uint64_t> position(edges_.size());
        uint64_t kept = 0;
        for (uint64_t k = 0; k < edges_.size(); ++k) {
            position[k] = kept;
            if (!removed[k]) edges_[kept++] = edges_[k];
        }
        for (node_tag& n : nodes_)
            for (auto it = n.connections.begin(); it != n.connections.end();) {
                if (removed[it->edge]) {
                    it = n.connections.erase(it);
                } else {
                    it->edge = position[it->edge];
                    ++it;
                }
            }
        edges_.resize(kept);
    }

    // An edge joining a and b: the first connection to the other node in the list of the node of
    // lower degree (b's when the degrees are equal). None is the assertion "cli != cl.end()".
    uint64_t findEdge(uint64_t a, uint64_t b) const {
        const bool searchB = degree(b) <= degree(a);
        const ConnectionList& cl = nodes_[searchB ? b : a].connections;
        const uint64_t other = searchB ? a : b;
        for (const connection_tag& c : cl)
            if (c.neighbour == other) return c.edge;
        throwAssertion("adjacency_list", __LINE__, "cli != cl.end()", nullptr);
    }

    uint64_t degree(uint64_t n) const { return nodes_[n].connections.size(); }
    uint64_t numNodes() const { return nodes_.size(); }
    uint64_t numEdges() const { return edges_.size(); }
    N nodePayload(uint64_t n) const { return nodes_[n].payload; }
    E edgePayload(uint64_t k) const { return edges_[k].payload; }
    uint64_t edgeFirst(uint64_t k) const { return edges_[k].first; }
    uint64_t edgeSecond(uint64_t k) const { return edges_[k].second; }
    const ConnectionList& connections(uint64_t n) const { return nodes_[n].connections; }

private:
    static void eraseFirstConnection(ConnectionList& list, uint64_t k) {
        for (auto it = list.begin(); it != list.end(); ++it)
            if (it->edge == k) {
                list.erase(it);
                return;
            }
    }

    pmu::vector<node_tag> nodes_;
    pmu::vector<edge_tag> edges_;
};

// What an iterator over a graph's nodes or edges reads at its position.
template <class G>
struct Node_Modifier {
    typedef G Graph;
    typedef typename G::NodePayload Payload;
    static Payload payload(const G* g, uint64_t i) { return g->nodePayload(i); }
};

template <class G>
struct Edge_Modifier {
    typedef G Graph;
    typedef typename G::EdgePayload Payload;
    static Payload payload(const G* g, uint64_t i) { return g->edgePayload(i); }
};

// A position in a graph's node or edge vector, a plain value. An edge iterator names a
// position: it no longer stands for its edge once an edge of lower position is removed.
template <class M>
class Adjacency_Iterator {
public:
    typedef typename M::Graph Graph;

    Adjacency_Iterator() = default;
    Adjacency_Iterator(uint64_t index, const Graph* graph) : index_(index), graph_(graph) {}

    uint64_t index() const { return index_; }
    const Graph* graph() const { return graph_; }
    bool valid() const { return graph_ != nullptr; }
    typename M::Payload operator*() const { return M::payload(graph_, index_); }
    Adjacency_Iterator& operator++() {
        ++index_;
        return *this;
    }
    bool operator==(const Adjacency_Iterator& o) const { return index_ == o.index_ && graph_ == o.graph_; }
    bool operator!=(const Adjacency_Iterator& o) const { return !(*this == o); }

private:
    uint64_t index_ = 0;
    const Graph* graph_ = nullptr;
};

#endif
