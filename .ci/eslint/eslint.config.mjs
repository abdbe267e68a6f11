// eslint's recommended rules on every JavaScript file of the tree; the
// page's script runs in a browser, the others under Node.
import js from "@eslint/js";
import globals from "globals";

export default [
	js.configs.recommended,
	{
		languageOptions: {
			ecmaVersion: 2022,
			sourceType: "module",
			globals: globals.node,
		},
	},
	{
		files: ["**/web/page.js"],
		languageOptions: { globals: globals.browser },
	},
];
