/*
 * Fans one call out to the geometry, annotation and adjustment registrations, so a caller needs no
 * knowledge of the groups.
 */
#include "Tessaloom/resources/FilterPanels.h"

#include "Tessaloom/resources/AdjustmentPanels.h"
#include "Tessaloom/resources/AnnotationPanels.h"
#include "Tessaloom/resources/GeometryPanels.h"

void Register_filter_panels()
{
    // One line per group of kinds.
    Register_geometry_panels();
    Register_annotation_panels();
    Register_adjustment_panels();
}
