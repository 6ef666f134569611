#include "history/chistorychart.h"

#include "history/historyplot.h"

#include <QSGGeometryNode>
#include <QSGVertexColorMaterial>

#include <algorithm>
#include <cmath>

namespace {

// Children of the root node, drawn in this order.
enum NodeIndex
{
    kGridNode,
    kBandNode,
    kLineNode,
    kNodeCount
};

// The side of the square that marks a run of one bucket.
constexpr double kMarkerSize = 5;

// Edges are smoothed by a fringe one pixel wide whose opacity falls to nothing, so that the
// plot needs neither multisampling nor a layer: both cost a software renderer dearly.
struct Vertex
{
    QPointF at;
    float opacity;
};
using Vertices = QVector<Vertex>;

QSGGeometryNode* makeNode()
{
    auto* node = new QSGGeometryNode;
    auto* geometry = new QSGGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), 0);
    geometry->setDrawingMode(QSGGeometry::DrawTriangles);
    node->setGeometry(geometry);
    node->setFlag(QSGNode::OwnsGeometry);
    node->setMaterial(new QSGVertexColorMaterial);
    node->setFlag(QSGNode::OwnsMaterial);
    return node;
}

void takeVertices(QSGGeometryNode* aNode, const Vertices& aVertices, const QColor& aColor)
{
    QSGGeometry* geometry = aNode->geometry();
    geometry->allocate(aVertices.size());
    QSGGeometry::ColoredPoint2D* out = geometry->vertexDataAsColoredPoint2D();
    for (const Vertex& vertex : aVertices) {
        // The material takes premultiplied colours.
        const float alpha = float(aColor.alphaF()) * vertex.opacity;
        (out++)->set(float(vertex.at.x()), float(vertex.at.y()),
                     uchar(qRound(aColor.red() * alpha)), uchar(qRound(aColor.green() * alpha)),
                     uchar(qRound(aColor.blue() * alpha)), uchar(qRound(255 * alpha)));
    }
    aNode->markDirty(QSGNode::DirtyGeometry);
}

// Two triangles: a–b–c and b–d–c, where a, b are one side and c, d the other.
void addQuad(Vertices& aOut, Vertex a, Vertex b, Vertex c, Vertex d)
{
    aOut << a << b << c << b << d << c;
}

void addRect(Vertices& aOut, const QRectF& aRect)
{
    addQuad(aOut, {aRect.topLeft(), 1}, {aRect.topRight(), 1}, {aRect.bottomLeft(), 1},
            {aRect.bottomRight(), 1});
}

// A segment of the line, lengthened by half the width at both ends so that neighbouring
// segments overlap where they meet and no joint shows a notch: an opaque core and a fringe
// on either side.
void addSegment(Vertices& aOut, QPointF aFrom, QPointF aTo, double aHalfWidth)
{
    const QPointF delta = aTo - aFrom;
    const double length = std::hypot(delta.x(), delta.y());
    if (length <= 0)
        return;
    const QPointF along = delta / length * aHalfWidth;
    const QPointF unitAcross = QPointF(-delta.y(), delta.x()) / length;
    const QPointF from = aFrom - along;
    const QPointF to = aTo + along;
    const QPointF inner = unitAcross * std::max(aHalfWidth - 0.5, 0.0);
    const QPointF outer = unitAcross * (aHalfWidth + 0.5);
    addQuad(aOut, {from + inner, 1}, {to + inner, 1}, {from - inner, 1}, {to - inner, 1});
    addQuad(aOut, {from + outer, 0}, {to + outer, 0}, {from + inner, 1}, {to + inner, 1});
    addQuad(aOut, {from - inner, 1}, {to - inner, 1}, {from - outer, 0}, {to - outer, 0});
}

// The band between two neighbouring buckets, with a fringe above the maxima and below the
// minima.
void addBandStep(Vertices& aOut, QPointF aTopLeft, QPointF aTopRight, QPointF aBottomLeft,
                 QPointF aBottomRight)
{
    const QPointF up(0, -1);
    addQuad(aOut, {aTopLeft, 1}, {aTopRight, 1}, {aBottomLeft, 1}, {aBottomRight, 1});
    addQuad(aOut, {aTopLeft + up, 0}, {aTopRight + up, 0}, {aTopLeft, 1}, {aTopRight, 1});
    addQuad(aOut, {aBottomLeft, 1}, {aBottomRight, 1}, {aBottomLeft - up, 0},
            {aBottomRight - up, 0});
}

} // namespace

CHistoryChart::CHistoryChart(QQuickItem* aParent) : QQuickItem(aParent)
{
    setFlag(ItemHasContents, true);
    setClip(true);
}

// Every property but the answer changes the vertices: colours are part of them.
template <typename T>
void CHistoryChart::assign(T& aField, const T& aValue, void (CHistoryChart::*aSignal)())
{
    if (aField == aValue)
        return;
    aField = aValue;
    emit(this->*aSignal)();
    changed();
}

QObject* CHistoryChart::plot() const
{
    return m_plot;
}

void CHistoryChart::setPlot(QObject* aPlot)
{
    auto* plot = qobject_cast<HistoryPlot*>(aPlot);
    if (plot == m_plot && plot)
        return;
    m_plot = plot;
    m_buckets = plot ? plot->buckets() : QVector<HistoryQuery::Bucket>();
    m_runStarts = plot ? plot->runStarts() : QVector<int>();
    emit plotChanged();
    changed();
}

void CHistoryChart::setTimeFrom(double aSeconds)
{
    assign(m_timeFrom, aSeconds, &CHistoryChart::viewChanged);
}

void CHistoryChart::setTimeTo(double aSeconds)
{
    assign(m_timeTo, aSeconds, &CHistoryChart::viewChanged);
}

void CHistoryChart::setValueMin(double aValue)
{
    assign(m_valueMin, aValue, &CHistoryChart::viewChanged);
}

void CHistoryChart::setValueMax(double aValue)
{
    assign(m_valueMax, aValue, &CHistoryChart::viewChanged);
}

void CHistoryChart::setTimeTicks(const QVariantList& aTicks)
{
    assign(m_timeTicks, aTicks, &CHistoryChart::viewChanged);
}

void CHistoryChart::setValueTicks(int aCount)
{
    assign(m_valueTicks, aCount, &CHistoryChart::viewChanged);
}

void CHistoryChart::setLineColor(const QColor& aColor)
{
    assign(m_lineColor, aColor, &CHistoryChart::styleChanged);
}

void CHistoryChart::setBandColor(const QColor& aColor)
{
    assign(m_bandColor, aColor, &CHistoryChart::styleChanged);
}

void CHistoryChart::setGridColor(const QColor& aColor)
{
    assign(m_gridColor, aColor, &CHistoryChart::styleChanged);
}

void CHistoryChart::setLineWidth(double aWidth)
{
    assign(m_lineWidth, aWidth, &CHistoryChart::styleChanged);
}

void CHistoryChart::changed()
{
    ++m_revision;
    emit revisionChanged();
    update();
}

void CHistoryChart::geometryChanged(const QRectF& aNew, const QRectF& aOld)
{
    QQuickItem::geometryChanged(aNew, aOld);
    if (aNew.size() != aOld.size())
        changed();
}

int CHistoryChart::runEnd(int aRun) const
{
    return aRun + 1 < m_runStarts.size() ? m_runStarts.at(aRun + 1) : m_buckets.size();
}

double CHistoryChart::xOf(double aSeconds) const
{
    const double span = m_timeTo - m_timeFrom;
    return span > 0 ? (aSeconds - m_timeFrom) / span * width() : 0;
}

double CHistoryChart::yOf(double aValue) const
{
    const double span = m_valueMax - m_valueMin;
    return span > 0 ? height() - (aValue - m_valueMin) / span * height() : height() / 2;
}

QPointF CHistoryChart::at(const HistoryQuery::Bucket& aBucket, double aValue) const
{
    return QPointF(xOf(double(aBucket.start + aBucket.end) / 2), yOf(aValue));
}

QVariantList CHistoryChart::runPoints(int aRun, double HistoryQuery::Bucket::*aValue) const
{
    QVariantList points;
    if (aRun < 0 || aRun >= runCount())
        return points;
    for (int i = m_runStarts.at(aRun); i < runEnd(aRun); ++i) {
        const HistoryQuery::Bucket& bucket = m_buckets.at(i);
        points.append(QPointF(double(bucket.start + bucket.end) * 500, bucket.*aValue));
    }
    return points;
}

QVariantList CHistoryChart::linePoints(int aRun) const
{
    return runPoints(aRun, &HistoryQuery::Bucket::average);
}

QVariantList CHistoryChart::bandPoints(int aRun, bool aUpper) const
{
    return runPoints(aRun,
                     aUpper ? &HistoryQuery::Bucket::maximum : &HistoryQuery::Bucket::minimum);
}

// Lines one pixel wide on pixel centres, so that they stay sharp.
void CHistoryChart::fillGrid(QSGGeometryNode* aNode) const
{
    Vertices vertices;
    for (const QVariant& tick : m_timeTicks) {
        const double x = std::floor(xOf(tick.toDouble() / 1000));
        if (x >= 0 && x < width())
            addRect(vertices, QRectF(x, 0, 1, height()));
    }
    for (int i = 0; m_valueTicks > 1 && i < m_valueTicks; ++i) {
        const double y = std::min(std::floor(height() * i / (m_valueTicks - 1)), height() - 1);
        addRect(vertices, QRectF(0, y, width(), 1));
    }
    takeVertices(aNode, vertices, m_gridColor);
}

// A run of one bucket goes to aSingle, every other run pair by pair of neighbouring buckets to
// aPair.
template <typename Single, typename Pair>
void CHistoryChart::forEachRun(Single aSingle, Pair aPair) const
{
    for (int run = 0; run < runCount(); ++run) {
        const int first = m_runStarts.at(run);
        const int end = runEnd(run);
        if (end - first == 1) {
            aSingle(m_buckets.at(first));
            continue;
        }
        for (int i = first; i + 1 < end; ++i)
            aPair(m_buckets.at(i), m_buckets.at(i + 1));
    }
}

// Between two neighbouring buckets of a run, the quad from maxima to minima; a run of one
// bucket is a bar as wide as the line.
void CHistoryChart::fillBand(QSGGeometryNode* aNode) const
{
    using Bucket = HistoryQuery::Bucket;
    Vertices vertices;
    // A band nobody sees (Compare draws only the picked sensor's) costs the rasteriser as much
    // as a visible one: it gets no triangles.
    if (m_bandColor.alpha() == 0) {
        takeVertices(aNode, vertices, m_bandColor);
        return;
    }
    vertices.reserve(m_buckets.size() * 18);
    forEachRun(
        [&](const Bucket& aBucket) {
            const QPointF top = at(aBucket, aBucket.maximum);
            const QPointF bottom = at(aBucket, aBucket.minimum);
            addRect(vertices,
                    QRectF(top.x() - m_lineWidth / 2, top.y(), m_lineWidth, bottom.y() - top.y()));
        },
        [&](const Bucket& aLeft, const Bucket& aRight) {
            addBandStep(vertices, at(aLeft, aLeft.maximum), at(aRight, aRight.maximum),
                        at(aLeft, aLeft.minimum), at(aRight, aRight.minimum));
        });
    takeVertices(aNode, vertices, m_bandColor);
}

void CHistoryChart::fillLine(QSGGeometryNode* aNode) const
{
    using Bucket = HistoryQuery::Bucket;
    Vertices vertices;
    vertices.reserve(m_buckets.size() * 18);
    forEachRun(
        [&](const Bucket& aBucket) {
            const QPointF point = at(aBucket, aBucket.average);
            const QPointF corner(kMarkerSize / 2, kMarkerSize / 2);
            addRect(vertices, QRectF(point - corner, point + corner));
        },
        [&](const Bucket& aLeft, const Bucket& aRight) {
            addSegment(vertices, at(aLeft, aLeft.average), at(aRight, aRight.average),
                       m_lineWidth / 2);
        });
    takeVertices(aNode, vertices, m_lineColor);
}

QSGNode* CHistoryChart::updatePaintNode(QSGNode* aOld, UpdatePaintNodeData*)
{
    QSGNode* root = aOld;
    // A new tree (first frame, a grab, a scene graph built again) needs every vertex.
    const bool fresh = !root;
    if (fresh) {
        root = new QSGNode;
        for (int i = 0; i < kNodeCount; ++i)
            root->appendChildNode(makeNode());
    }
    auto child = [root](int aIndex) {
        return static_cast<QSGGeometryNode*>(root->childAtIndex(aIndex));
    };
    if (fresh || m_drawnRevision.load() != m_revision) {
        fillGrid(child(kGridNode));
        fillBand(child(kBandNode));
        fillLine(child(kLineNode));
        m_drawnRevision.store(m_revision);
    }
    return root;
}
