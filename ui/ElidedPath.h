#pragma once
// Fitting a file path into a label of fixed width.

#include <QFontMetrics>
#include <QString>

// `path` as it fits into `width` pixels drawn with `metrics`: whole when it fits, else with
// characters of its middle (the folders) replaced by an ellipsis, so that its start and
// its file name stay readable. The result never measures more than `width`.
QString ElidePathToWidth(const QFontMetrics& metrics, const QString& path, int width);
