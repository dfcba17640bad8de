// A logic source that reaches into a window: the layout check must refuse it.
#include "quality/ui/QualityUi.h"
