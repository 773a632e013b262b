#pragma once
// The form layer as the dialogs use it (see platform/Forms.h), and the
// translation of a whole form through the host's services.
#include <cstdint>

#include "frame/FormTranslation.h"
#include "platform/Forms.h"

namespace ui {

namespace forms = platform::forms;

// The frame's TranslateForm over a form of the layer: TranslateWindow on the
// form's window (0 while it has none), then each component in creation
// order: its hint; the caption of labels, link labels, check boxes, radio
// buttons, buttons and panels; tab sheets take the text the host gave their
// window. Radio buttons count as check boxes for the skip set. Edit fields,
// lists, numbers and grids hold the user's data and are left alone.
void TranslateForm(forms::Form& form, uint32_t skip);

// How TranslateForm sees one component.
frame::ControlKind TranslationKind(forms::ControlType type);

}  // namespace ui
