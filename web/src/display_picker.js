// The settings' choice of display, for an agent that lists its displays (the "displays"
// extension). Shown only where there are two or more. The choice is a display's id and lasts
// while that display exists; without one the agent streams its main display.

// What the picker shows for `displays` (the list of a "displays" message) and the id chosen so
// far: whether it is shown, its options, and the id to stream (undefined: the main display).
export function pickerState(displays, chosen) {
  const list = Array.isArray(displays) ? displays.filter((d) => Number.isInteger(d?.id)) : [];
  const stillThere = list.some((d) => d.id === chosen);
  const main = list.find((d) => d.main);
  return {
    visible: list.length >= 2,
    options: list.map((d) => ({ value: String(d.id), label: displayLabel(d) })),
    chosen: stillThere && chosen !== main?.id ? chosen : undefined,
    selected: stillThere ? chosen : main?.id,
  };
}

// "HDMI-1 · 1920×1080 · main": the name the system gives, its pixels, and which is the main one.
export function displayLabel(display) {
  const width = display.pixel_width || display.width;
  const height = display.pixel_height || display.height;
  const parts = [display.name || `Display ${display.id}`, `${width}×${height}`];
  if (display.main) parts.push('main');
  return parts.join(' · ');
}

export class DisplayPicker {
  // `field` is shown or hidden with the choice; `select` holds the options. `onChoose` runs
  // when the display to stream changes, by the user or because the chosen one went away.
  constructor(field, select, onChoose) {
    this.field = field;
    this.select = select;
    this.onChoose = onChoose || (() => {});
    this.displays = [];
    this.id = undefined;
    select.addEventListener('change', () => {
      const id = Number(select.value);
      this.apply(this.displays, id);
    });
  }

  // The display to stream; undefined for the main one.
  get chosen() {
    return this.id;
  }

  update(displays) {
    this.apply(displays, this.id);
  }

  apply(displays, wanted) {
    this.displays = displays;
    const state = pickerState(displays, wanted);
    this.field.hidden = !state.visible;
    this.select.replaceChildren(...state.options.map(({ value, label }) => {
      const option = document.createElement('option');
      option.value = value;
      option.textContent = label;
      return option;
    }));
    if (state.selected !== undefined) this.select.value = String(state.selected);
    const changed = state.chosen !== this.id;
    this.id = state.chosen;
    if (changed) this.onChoose(this.id);
  }
}
