// Entry point of a subsystem the start-up calls that is not built yet: graphics detection. It is
// a documented no-op (not a stand-in): it does nothing and reports nothing, so the page starts
// with the store's default ("Inspecting GPU..."). The real module replaces this import in the
// start-up when it lands.

/** Graphics detection is not built yet: never calls `onUpdate`. */
export async function detectGpu(_onUpdate?: (info: { renderer: string; isRtxCapable: boolean }) => void): Promise<void> {}
