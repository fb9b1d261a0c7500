/** The two languages of the interface; Spanish is the base language. */
export type Language = "es" | "en";
