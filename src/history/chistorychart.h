#pragma once

#include "history/historyquery.h"

#include <QColor>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>
#include <QVector>

#include <atomic>

class HistoryPlot;
class QSGGeometryNode;

// The history page's plot: grid, min–max band and average line of one history answer, drawn
// by the scene graph from a few thousand vertices. Nothing is painted on the window's thread,
// so a year's answer costs it no more than a day's. Each run of buckets (buckets without a gap
// between them) gets its own stretch of band and line; a run of one bucket shows its point.
// The span shown and the value range are properties of their own, so that a pan can move the
// plot before the new answer comes.
class CHistoryChart : public QQuickItem
{
    Q_OBJECT
    // A HistoryPlot; its buckets are copied when it is set.
    Q_PROPERTY(QObject* plot READ plot WRITE setPlot NOTIFY plotChanged)
    // The span shown, in seconds since the epoch, and the values at the bottom and the top.
    Q_PROPERTY(double timeFrom READ timeFrom WRITE setTimeFrom NOTIFY viewChanged)
    Q_PROPERTY(double timeTo READ timeTo WRITE setTimeTo NOTIFY viewChanged)
    Q_PROPERTY(double valueMin READ valueMin WRITE setValueMin NOTIFY viewChanged)
    Q_PROPERTY(double valueMax READ valueMax WRITE setValueMax NOTIFY viewChanged)
    // Vertical grid lines at these moments (milliseconds, as HistoryAxes gives its ticks);
    // horizontal ones at valueTicks evenly spaced values from the bottom to the top.
    Q_PROPERTY(QVariantList timeTicks READ timeTicks WRITE setTimeTicks NOTIFY viewChanged)
    Q_PROPERTY(int valueTicks READ valueTicks WRITE setValueTicks NOTIFY viewChanged)
    Q_PROPERTY(QColor lineColor READ lineColor WRITE setLineColor NOTIFY styleChanged)
    Q_PROPERTY(QColor bandColor READ bandColor WRITE setBandColor NOTIFY styleChanged)
    Q_PROPERTY(QColor gridColor READ gridColor WRITE setGridColor NOTIFY styleChanged)
    Q_PROPERTY(double lineWidth READ lineWidth WRITE setLineWidth NOTIFY styleChanged)
    Q_PROPERTY(int runCount READ runCount NOTIFY plotChanged)
    // Counts the changes that need new vertices; the frame after drawnRevision reached it
    // shows them.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

public:
    explicit CHistoryChart(QQuickItem* aParent = nullptr);

    QObject* plot() const;
    void setPlot(QObject* aPlot);
    double timeFrom() const { return m_timeFrom; }
    void setTimeFrom(double aSeconds);
    double timeTo() const { return m_timeTo; }
    void setTimeTo(double aSeconds);
    double valueMin() const { return m_valueMin; }
    void setValueMin(double aValue);
    double valueMax() const { return m_valueMax; }
    void setValueMax(double aValue);
    QVariantList timeTicks() const { return m_timeTicks; }
    void setTimeTicks(const QVariantList& aTicks);
    int valueTicks() const { return m_valueTicks; }
    void setValueTicks(int aCount);
    QColor lineColor() const { return m_lineColor; }
    void setLineColor(const QColor& aColor);
    QColor bandColor() const { return m_bandColor; }
    void setBandColor(const QColor& aColor);
    QColor gridColor() const { return m_gridColor; }
    void setGridColor(const QColor& aColor);
    double lineWidth() const { return m_lineWidth; }
    void setLineWidth(double aWidth);
    int runCount() const { return m_runStarts.size(); }
    int revision() const { return m_revision; }
    // The revision the scene graph took last; read by the benchmark on the render thread.
    int drawnRevision() const { return m_drawnRevision.load(); }

    // The points of run aRun as the plot draws them: x in milliseconds at the middle of each
    // bucket, y its average (line), maximum (upper) or minimum (lower edge of the band).
    Q_INVOKABLE QVariantList linePoints(int aRun) const;
    Q_INVOKABLE QVariantList bandPoints(int aRun, bool aUpper) const;
    // Where a moment and a value lie on the item.
    Q_INVOKABLE double xOf(double aSeconds) const;
    Q_INVOKABLE double yOf(double aValue) const;

signals:
    void plotChanged();
    void viewChanged();
    void styleChanged();
    void revisionChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* aOld, UpdatePaintNodeData* aData) override;
    void geometryChanged(const QRectF& aNew, const QRectF& aOld) override;

private:
    template <typename T>
    void assign(T& aField, const T& aValue, void (CHistoryChart::*aSignal)());
    void changed();
    QVariantList runPoints(int aRun, double HistoryQuery::Bucket::*aValue) const;
    QPointF at(const HistoryQuery::Bucket& aBucket, double aValue) const;
    int runEnd(int aRun) const;
    template <typename Single, typename Pair>
    void forEachRun(Single aSingle, Pair aPair) const;
    void fillGrid(QSGGeometryNode* aNode) const;
    void fillBand(QSGGeometryNode* aNode) const;
    void fillLine(QSGGeometryNode* aNode) const;

    QPointer<HistoryPlot> m_plot;
    QVector<HistoryQuery::Bucket> m_buckets;
    QVector<int> m_runStarts;
    double m_timeFrom = 0;
    double m_timeTo = 1;
    double m_valueMin = 0;
    double m_valueMax = 1;
    QVariantList m_timeTicks;
    int m_valueTicks = 0;
    QColor m_lineColor = Qt::yellow;
    QColor m_bandColor = QColor(255, 255, 0, 0x66);
    QColor m_gridColor = QColor(255, 255, 255, 0x30);
    double m_lineWidth = 2;
    int m_revision = 0;
    std::atomic<int> m_drawnRevision{0};
};
