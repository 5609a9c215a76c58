// A quad tree of rectangles over a fixed root square (origin (0, 0), side 1024): each node
// keeps the primitives that straddle one of its centre lines and hands the others to the
// quadrant they fall in. The tree files pointers to primitives and owns none of them.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

template <class T>
class IQuadTree;
template <class T>
class CQuadTreePrimitive;

template <class T>
class IQuadTreeNode
{
public:
    virtual ~IQuadTreeNode() = default;
    virtual void Remove(CQuadTreePrimitive<T>* primitive) = 0;
    virtual IQuadTree<T>* Get_tree() = 0;
};

template <class T>
class CQuadTreePrimitive
{
public:
    explicit CQuadTreePrimitive(T user_data) : m_user_data(user_data) {}
    CQuadTreePrimitive(const CQuadTreePrimitive&) = delete;
    CQuadTreePrimitive& operator=(const CQuadTreePrimitive&) = delete;
    virtual ~CQuadTreePrimitive()
    {
        if (m_tree_node)
            m_tree_node->Remove(this);
    }

    virtual void Get_rect(int* x, int* y, unsigned int* width, unsigned int* height) const = 0;
    virtual bool Contained_in(int x, int y, unsigned int width, unsigned int height, bool partial) const = 0;

    IQuadTreeNode<T>* Get_tree_node() const { return m_tree_node; }
    void Set_tree_node(IQuadTreeNode<T>* node) { m_tree_node = node; }
    T Get_user_data() const { return m_user_data; }
    // Files the primitive again from the root after its rectangle changed.
    void Position_size_changed();

private:
    IQuadTreeNode<T>* m_tree_node = nullptr;  // not owned: the node it is filed in, null in none
    T m_user_data;
};

template <class T>
class CQuadTreeSimplePrimitive : public CQuadTreePrimitive<T>
{
public:
    explicit CQuadTreeSimplePrimitive(T user_data) : CQuadTreePrimitive<T>(user_data) {}
    CQuadTreeSimplePrimitive(int x, int y, unsigned int width, unsigned int height, T user_data)
        : CQuadTreePrimitive<T>(user_data), m_x(x), m_y(y), m_width(width), m_height(height) {}

    void Get_rect(int* x, int* y, unsigned int* width, unsigned int* height) const override
    {
        if (x) *x = m_x;
        if (y) *y = m_y;
        if (width) *width = m_width;
        if (height) *height = m_height;
    }
    // Signed comparisons, right and bottom edges exclusive; partial: overlaps, else lies
    // wholly inside. Edges are summed in 64 bits so that no rectangle wraps around.
    bool Contained_in(int x, int y, unsigned int width, unsigned int height, bool partial) const override
    {
        const int64_t right = int64_t{m_x} + m_width, bottom = int64_t{m_y} + m_height;
        const int64_t other_right = int64_t{x} + width, other_bottom = int64_t{y} + height;
        if (partial)
            return !(right <= x || bottom <= y || m_x >= other_right || m_y >= other_bottom);
        return !(m_x < x || m_y < y || right > other_right || bottom > other_bottom);
    }

    int Get_x() const { return m_x; }
    int Get_y() const { return m_y; }
    unsigned int Get_width() const { return m_width; }
    unsigned int Get_height() const { return m_height; }
    void Set_position(int x, int y)
    {
        m_x = x;
        m_y = y;
        this->Position_size_changed();
    }
    void Set_size(unsigned int width, unsigned int height)
    {
        m_width = width;
        m_height = height;
        this->Position_size_changed();
    }
    void Set_rect(int x, int y, unsigned int width, unsigned int height)
    {
        m_x = x;
        m_y = y;
        m_width = width;
        m_height = height;
        this->Position_size_changed();
    }

private:
    int m_x = 0;
    int m_y = 0;
    unsigned int m_width = 0;
    unsigned int m_height = 0;
};

template <class T>
class IQuadTree
{
public:
    virtual ~IQuadTree() = default;
    virtual void Insert(CQuadTreePrimitive<T>* primitive) = 0;
    virtual void Remove(CQuadTreePrimitive<T>* primitive) = 0;
};

template <class T>
class CQuadTreeNode : public IQuadTreeNode<T>
{
public:
    // A node this small keeps every primitive that reaches it: rectangles that straddle no
    // centre line (empty ones, ones outside the root, several at one place) would otherwise
    // make the insertion split without end.
    static constexpr int minimum_side = 8;

    CQuadTreeNode(int x, int y, int side, IQuadTree<T>* tree, CQuadTreeNode* parent)
        : m_x(x), m_y(y), m_side(side), m_tree(tree), m_parent(parent) {}
    CQuadTreeNode(const CQuadTreeNode&) = delete;
    CQuadTreeNode& operator=(const CQuadTreeNode&) = delete;
    ~CQuadTreeNode() override { clear(); }

    void Insert(CQuadTreePrimitive<T>* primitive)
    {
        if (m_items.empty())
        {
            m_items.push_back(primitive);
            primitive->Set_tree_node(this);
            return;
        }
        std::list<CQuadTreePrimitive<T>*> pending;
        pending.swap(m_items);
        pending.push_back(primitive);
        for (CQuadTreePrimitive<T>* p : pending)
        {
            CQuadTreeNode* target = Choose_child(p);
            if (target == this)
            {
                m_items.push_back(p);
                p->Set_tree_node(this);
            }
            else
                target->Insert(p);
        }
    }

    CQuadTreeNode* Choose_child(CQuadTreePrimitive<T>* primitive)
    {
        const int half = m_side / 2;
        if (m_side <= minimum_side)
            return this;
        const int64_t cx = int64_t{m_x} + half, cy = int64_t{m_y} + half;
        int x = 0, y = 0;
        unsigned int width = 0, height = 0;
        primitive->Get_rect(&x, &y, &width, &height);
        const int64_t right = int64_t{x} + width - 1, bottom = int64_t{y} + height - 1;
        if (x < cx && right >= cx)
            return this;
        bool upper;
        if (y < cy)
        {
            if (bottom >= cy)
                return this;
            upper = true;
        }
        else
            upper = bottom < cy;  // only a height of 0 on the line
        const bool right_side = right >= cx;
        const int quadrant = (upper ? 0 : 2) + (right_side ? 1 : 0);
        if (!m_children[quadrant])
            m_children[quadrant] = std::make_unique<CQuadTreeNode>(m_x + (right_side ? half : 0),
                                                                   m_y + (upper ? 0 : half), half, m_tree, this);
        return m_children[quadrant].get();
    }

    void Remove(CQuadTreePrimitive<T>* primitive) override
    {
        m_items.remove(primitive);
        primitive->Set_tree_node(nullptr);
        if (!m_items.empty() || !m_parent || has_children())
            return;
        for (std::unique_ptr<CQuadTreeNode>& child : m_parent->m_children)
            if (child.get() == this)
            {
                child.reset();  // deletes this node: nothing may follow
                return;
            }
    }

    IQuadTree<T>* Get_tree() override { return m_tree; }

    // Pre-order: the node's items, then children 0 to 3.
    void Get_all_primitives(std::list<CQuadTreePrimitive<T>*>& out) const
    {
        out.insert(out.end(), m_items.begin(), m_items.end());
        for (const std::unique_ptr<CQuadTreeNode>& child : m_children)
            if (child)
                child->Get_all_primitives(out);
    }

    // Appends, in pre-order, the primitives whose rectangle holds the point. A primitive lies
    // inside its node's square except across the root's own edges, so only sides inside the
    // root bound the search.
    void Get_primitives_at(int px, int py, int root_side, std::list<CQuadTreePrimitive<T>*>& out) const
    {
        for (CQuadTreePrimitive<T>* p : m_items)
            if (p->Contained_in(px, py, 1, 1, true))
                out.push_back(p);
        for (const std::unique_ptr<CQuadTreeNode>& child : m_children)
            if (child && child->may_hold(px, py, root_side))
                child->Get_primitives_at(px, py, root_side, out);
    }

    int Get_x() const { return m_x; }
    int Get_y() const { return m_y; }
    int Get_side() const { return m_side; }
    const std::list<CQuadTreePrimitive<T>*>& Get_items() const { return m_items; }
    const CQuadTreeNode* Get_child(int quadrant) const { return m_children[quadrant].get(); }

private:
    bool has_children() const
    {
        return m_children[0] || m_children[1] || m_children[2] || m_children[3];
    }
    bool may_hold(int px, int py, int root_side) const
    {
        const int64_t right = int64_t{m_x} + m_side, bottom = int64_t{m_y} + m_side;
        return (m_x <= 0 || px >= m_x) && (m_y <= 0 || py >= m_y) && (right >= root_side || px < right) &&
               (bottom >= root_side || py < bottom);
    }
    void clear()
    {
        for (std::unique_ptr<CQuadTreeNode>& child : m_children)
            child.reset();
        for (CQuadTreePrimitive<T>* p : m_items)
            p->Set_tree_node(nullptr);
        m_items.clear();
    }

    int m_x;
    int m_y;
    int m_side;
    std::list<CQuadTreePrimitive<T>*> m_items;  // not owned: the primitives' owners remove them
    std::unique_ptr<CQuadTreeNode> m_children[4];
    IQuadTree<T>* m_tree;  // not owned: the tree holds the root, which holds this node
    CQuadTreeNode* m_parent;  // not owned; null for the root
};

template <class T>
class CQuadTree : public IQuadTree<T>
{
public:
    static constexpr int root_side = 1024;

    CQuadTree() : m_root(0, 0, root_side, this, nullptr) {}
    CQuadTree(const CQuadTree&) = delete;
    CQuadTree& operator=(const CQuadTree&) = delete;

    void Insert(CQuadTreePrimitive<T>* primitive) override { m_root.Insert(primitive); }
    // A primitive in no tree, or in another tree, is left alone.
    void Remove(CQuadTreePrimitive<T>* primitive) override
    {
        IQuadTreeNode<T>* node = primitive ? primitive->Get_tree_node() : nullptr;
        if (node && node->Get_tree() == this)
            node->Remove(primitive);
    }
    void Get_all_primitives(std::list<CQuadTreePrimitive<T>*>& out) const
    {
        out.clear();
        m_root.Get_all_primitives(out);
    }
    // Empties the list, then lists the primitives that hold the point, in the order
    // Get_all_primitives lists them.
    void Get_primitives_at(int x, int y, std::list<CQuadTreePrimitive<T>*>& out) const
    {
        out.clear();
        m_root.Get_primitives_at(x, y, root_side, out);
    }
    const CQuadTreeNode<T>& Get_root() const { return m_root; }

private:
    CQuadTreeNode<T> m_root;
};

template <class T>
void CQuadTreePrimitive<T>::Position_size_changed()
{
    if (!m_tree_node)
        return;
    IQuadTree<T>* tree = m_tree_node->Get_tree();
    tree->Remove(this);
    tree->Insert(this);
}
