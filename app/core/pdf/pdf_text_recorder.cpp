#include "core/pdf/pdf_text_recorder.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace corvane {

namespace {

// Documents are built on worker threads, several at a time.
QMutex g_lock;
QHash<const QPaintDevice *, PdfTextRecorder *> g_recorders;

} // namespace

void PdfTextRecorder::attach(const QPaintDevice *device)
{
    detach();
    const QMutexLocker locker(&g_lock);
    m_device = device;
    g_recorders.insert(device, this);
}

void PdfTextRecorder::detach()
{
    if (!m_device)
        return;
    const QMutexLocker locker(&g_lock);
    g_recorders.remove(m_device);
    m_device = nullptr;
}

PdfTextRecorder *PdfTextRecorder::of(const QPaintDevice *device)
{
    const QMutexLocker locker(&g_lock);
    return g_recorders.value(device, nullptr);
}

void PdfTextRecorder::add(PdfRecordedRun run)
{
    if (!run.isEmpty())
        m_pages.last().runs.append(std::move(run));
}

void PdfTextRecorder::addLine(PdfRecordedLine line)
{
    if (line.runCount > 0 && !line.text.isEmpty())
        m_pages.last().lines.append(std::move(line));
}

} // namespace corvane
